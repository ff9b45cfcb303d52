pub fn use_maps() -> usize {
    let a = hashmap! { "a" => 1, "b" => 2, };
    let b = hashset! { 1, 2, 3 };
    let c = btreemap! { 1 => "x" };
    let d = btreeset! { "y", "z" };
    let e: std::collections::HashMap<String, String> = convert_args!(hashmap!("k" => "v"));
    let f: std::collections::BTreeMap<String, u64> =
        convert_args!(keys = String::from, values = u64::from, btreemap!("k" => 1u32));
    a.len() + b.len() + c.len() + d.len() + e.len() + f.len()
}
