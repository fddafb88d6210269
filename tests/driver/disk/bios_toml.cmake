# The stand-in BIOS's ".toml": the translator's CRC-32 and size lines, then
# where its disk-ID check is called and where the ID pointer lies.
file(READ ${IN} text)
file(WRITE ${OUT} "${text}hle_id_check = 0xE445\nhle_id_pointer = 0x00\n")
