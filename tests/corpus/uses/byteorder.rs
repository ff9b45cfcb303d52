pub fn use_byteorder(buf: &mut [u8; 16]) -> u64 {
    BigEndian::write_u32(buf, 7);
    LittleEndian::write_u64(&mut buf[4..], 9);
    let mut out = [0u16; 2];
    NetworkEndian::read_u16_into(&buf[..4], &mut out);
    u64::from(BigEndian::read_u32(buf)) + LittleEndian::read_u64(&buf[4..]) + u64::from(out[0])
}
