fn twice(wrapper: Either<u32, &str>) -> Either<u32, &str> {
    let value = try_left!(wrapper);
    let _ = either!(Left::<u8, u8>(1), v => v);
    Left(value * 2)
}

fn halve(wrapper: Either<&str, u32>) -> Either<&str, u32> {
    let value = try_right!(wrapper);
    Right(value / 2)
}

pub fn use_either() -> bool {
    twice(Left(2)) == Left(4) && halve(Right(4)) == Right(2)
}
