/*
 * Writes the fixed texts around the scan, setting a colour and then writing at the cursor. A
 * colour stays set until the next change, so each screen picks its own before its first visible
 * text. Banner, count, notice and separator never move the cursor themselves: their rows follow
 * from the order of the calls. Only the footer goes to fixed places.
 */
#include "driver/screens.h"

#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "texts/texts.h"
#include "texts/version.h"

namespace twin {
namespace {

// A text followed by one blank in the same colour, as one statement.
void WriteWithBlank(int color, std::string text) {
  SetTextColor(color);
  text += ' ';
  WriteText(text);
}

}  // namespace

void ShowBanner() {
  WriteLine("");
  WriteWithBlank(White, TextTitle());
  WriteWithBlank(LightBlue, VersionText());
  SetTextColor(LightGray);
  WriteText("by ");
  SetTextColor(White);
  // Ends the row that the title, version and credit share.
  WriteLine(CreditText());
  SetTextColor(LightCyan);
  WriteLine(TextSubtitle());
  WriteLine("");
  SetTextColor(Cyan);
  WriteLine(TextBannerNote());
}

void ShowUserCount(std::int64_t count) {
  WriteWithBlank(LightBlue, TextUsersLabel());
  SetTextColor(Yellow);
  WriteLine(std::to_string(count));
  SetTextColor(LightGray);
}

void ShowLargeBaseNotice() {
  WriteWithBlank(LightGreen, TextNoticeHead());
  WriteWithBlank(White, TextNoticeMid());
  SetTextColor(LightGreen);
  WriteLine(TextNoticeTail());
}

void ShowSeparator() {
  // Set here because the notice, when shown, leaves light green behind, while the count leaves
  // light gray.
  SetTextColor(LightGray);
  WriteLine(TextSeparator());
}

void ShowFooter() {
  MoveCursor(Places.footer.column, Places.footer.row);
  WriteWithBlank(Blue, TextFooterHead());
  WriteWithBlank(White, TextFooterMid());
  SetTextColor(Cyan);
  WriteLine(TextFooterTail());
  MoveCursor(Places.tagline.column, Places.tagline.row);
  SetTextColor(LightCyan);
  WriteText(TextTagline());
  SetTextColor(LightGray);
}

// RunTwin pairs this with ShowCursor, around the scan and the last log lines.
void HideCursor() { SetCursorShape(0x26, 0x07); }

void ShowCursor() { SetCursorShape(0x05, 0x06); }

// Starts wherever the cursor stands, so RunTwin clears the window first.
void ShowClosingBlock() {
  SetTextColor(LightGray);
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
