pub fn use_fnv() -> usize {
    let mut map: FnvHashMap<u32, u32> = FnvHashMap::default();
    map.insert(1, 2);
    let set: FnvHashSet<u8> = FnvHashSet::default();
    map.len() + set.len()
}
