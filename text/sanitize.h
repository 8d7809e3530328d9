#ifndef TEXT_SANITIZE_H_
#define TEXT_SANITIZE_H_

#include <string>
#include <string_view>

namespace text {

// Turns one line of text from outside (a log line, a file name; no newline) into what a
// terminal would show of it, as plain UTF-8 without a single control character:
// - invalid UTF-8 becomes U+FFFD;
// - escape sequences are removed whole, colour sequences included: CSI (ESC [ or U+009B) up to
//   its final byte; OSC (ESC ] or U+009D) up to BEL or ST; DCS, SOS, PM and APC (ESC P, ESC X,
//   ESC ^, ESC _ or U+0090, U+0098, U+009E, U+009F) up to ST; ESC followed by intermediates
//   and a final byte. CAN and SUB cancel a sequence; a sequence the line ends in is dropped.
//   C1 controls are code points, as a UTF-8 terminal reads them: a lone byte 0x80-0x9F is
//   invalid UTF-8 and shows as U+FFFD, so a broken character never swallows the text after it;
// - a carriage return moves back to the line's start, so what follows overwrites what was
//   there (a progress bar shows its last state); a backspace moves back one column;
// - a tab moves on to the next multiple of 8 columns, blanks filling any gap;
// - every other control character (C0, DEL, C1, NUL included) is dropped, and so are the
//   Unicode format characters that reorder or hide text (IsFormatControl);
// - wide characters keep their two columns and combining marks stay with their character.
// Takes time linear in the length of the line.
std::string SanitizeLine(std::string_view raw);
// SanitizeLine without a copy: `raw` itself when it shows as written (printable ASCII, the
// common case), else the text shown, written into `buffer` in place of what it held. A caller
// that reuses `buffer` from line to line allocates nothing once it has grown. `raw` must not
// lie in `buffer`.
std::string_view SanitizeLine(std::string_view raw, std::string& buffer);

}  // namespace text

#endif  // TEXT_SANITIZE_H_
