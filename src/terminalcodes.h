// /B: the control sequences a program writes for a terminal (colours,
// cursor moves, window titles) taken out of its lines, so that a record
// holds the text a terminal shows. A pure function over bytes.
#pragma once

#include <cstddef>

// Removes every sequence that starts with ESC from the size bytes at text,
// in place, and answers how many bytes are left; every other byte stays,
// in order. The text may be several lines, each ended by LF: a sequence
// never runs past an LF, which stays.
//
// - CSI: ESC [, bytes 0x20-0x3F (parameters, intermediates), a final byte
//   0x40-0x7E.
// - OSC: ESC ], up to BEL or ESC \ (the text of a hyperlink is outside
//   it); DCS, SOS, PM and APC (ESC P, X, ^, _) up to ESC \.
// - Any other: ESC, bytes 0x20-0x2F, a final byte 0x30-0x7E (ESC ( B,
//   ESC =, ESC 7).
//
// A sequence that a byte it cannot hold cuts short ends before that byte,
// which stays: a control byte or a byte above 0x7E in a CSI, an ESC in a
// string (which starts the next sequence), the LF of a line end. An ESC
// with nothing after it goes too. No ESC is left: stripping twice is
// stripping once.
size_t StripTerminalCodes(char *text, size_t size);
