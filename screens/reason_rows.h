#ifndef SCREENS_REASON_ROWS_H_
#define SCREENS_REASON_ROWS_H_

namespace screens {

// A reason (why something failed or cannot be read) stands on a row of its own and wraps onto
// the rows under it that the screen has free, three at most; only what goes on beyond those ends
// with "…" (text::WrapText with kReasonRows, tui::Modal::SetParagraphRows).
inline constexpr int kReasonRows = 4;

}  // namespace screens

#endif  // SCREENS_REASON_ROWS_H_
