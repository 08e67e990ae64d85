/*
 * Sleep-state packages in each integer encoding a compiler emits, for the tests of the
 * sleep package decoding. Compiled at test time: iasl -p OUT sleep_states.asl
 */
DefinitionBlock ("", "DSDT", 2, "TREVLO", "SLEEPS", 0x00000001)
{
    Name (_S0_, Package (0x04) { Zero, Zero, Zero, Zero })
    Name (_S1_, Package (0x04) { Ones, 0x07, Zero, Zero })
    Name (_S2_, Package (0x04) { 0x1234, 0x00012345, Zero, Zero })
    Name (_S3_, Package (0x04) { One, One, Zero, Zero })
    Name (_S4_, Package (0x04) { 0x02, 0x02, Zero, Zero })
    Name (_S5_, Package (0x01) { 0x05 })
    Name (SLPT, 0x03)
    Name (_S6_, Package (0x02) { SLPT, 0x03 })
    Name (_S7_, Package (0x02) { "ab", 0x03 })
}
