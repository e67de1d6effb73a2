/*
 * Writes the fixed blocks of the screen as colour changes and text through the console functions.
 * Only the footer places the cursor itself; the other blocks start wherever the last write left
 * it, so their position depends on the order of calls. The colour carries over too: the count and
 * the footer end by setting 7, while the banner ends on 3 and the notice on 10.
 */
#include "console/layout.h"

#include <string>

#include "console/console.h"
#include "texts/texts.h"

namespace twin {
namespace {

constexpr unsigned char ProgramVersion[3] = {1, 0, 0};

// A text followed by one blank in the same colour, as one statement.
void WriteWithBlank(int color, std::string text) {
  SetTextColor(color);
  text += ' ';
  WriteText(text);
}

}  // namespace

void ShowBanner() {
  WriteLine("");
  WriteWithBlank(15, TextTitle());
  // Only the first number is followed by a dot, so {1, 0, 0} shows as "1.00".
  WriteWithBlank(9, std::to_string(ProgramVersion[0]) + "." + std::to_string(ProgramVersion[1]) +
                        std::to_string(ProgramVersion[2]));
  SetTextColor(7);
  WriteText("by ");
  SetTextColor(15);
  WriteLine(CreditText());
  SetTextColor(11);
  WriteLine(TextSubtitle());
  WriteLine("");
  SetTextColor(3);
  WriteLine(TextBannerNote());
}

void ShowUserCount(std::int32_t count) {
  WriteWithBlank(9, TextUsersLabel());
  SetTextColor(14);
  WriteLine(std::to_string(count));
  SetTextColor(7);
}

void ShowLargeBaseNotice() {
  WriteWithBlank(10, TextNoticeHead());
  WriteWithBlank(15, TextNoticeMid());
  SetTextColor(10);
  WriteLine(TextNoticeTail());
}

void ShowSeparator() {
  SetTextColor(7);
  WriteLine(TextSeparator());
}

void ShowFooter() {
  MoveCursor(1, 22);
  WriteWithBlank(1, TextFooterHead());
  WriteWithBlank(15, TextFooterMid());
  SetTextColor(3);
  WriteLine(TextFooterTail());
  MoveCursor(43, 23);
  SetTextColor(11);
  // Written without a line end, so the cursor stays on the tagline's row.
  WriteText(TextTagline());
  SetTextColor(7);
}

void HideCursor() { SetCursorShape(0x26, 0x07); }

void ShowCursor() { SetCursorShape(0x05, 0x06); }

void ShowClosingBlock() {
  SetTextColor(7);
  WriteLine(TextSeparator());
  WriteLine("");
  WriteLine(TextHeader1());
  WriteLine(TextHeader2());
  WriteLine(TextClosingLead() + ". " + TextTagline());
  WriteLine(TextClosing1());
  WriteLine("");
  WriteLine(TextClosing2());
  WriteLine(TextClosing3());
  WriteLine(TextClosing4());
  WriteLine(TextClosing5());
}

}  // namespace twin
