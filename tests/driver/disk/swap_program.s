; The test disk whose program, after its save, asks for side B.
ASK_SIDE_B = 1
.include "program.s"
