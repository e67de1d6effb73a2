#pragma once
// The program's fixed texts, kept scrambled and restored afresh at every use.

#include <cstdint>
#include <string>
#include <string_view>

namespace twin {

// Screen: banner, labels, notice, footer.
std::string TextTitle();
std::string TextSubtitle();
std::string TextBannerNote();
std::string TextUsersLabel();
std::string TextNoticeHead();
std::string TextNoticeMid();
std::string TextNoticeTail();
std::string TextFooterHead();
std::string TextFooterMid();
std::string TextFooterTail();

// Run log, and the closing block on the screen.
std::string TextHeader1();
std::string TextHeader2();
std::string TextTagline();
std::string TextSeparator();
std::string TextRunStart();
std::string TextFoundLabel();
std::string TextRunEnd();

// Closing block.
std::string TextClosingLead();
std::string TextClosing1();
std::string TextClosing2();
std::string TextClosing3();
std::string TextClosing4();
std::string TextClosing5();

/// The credit shown after "by " on the banner: plain text, not one of the stored texts.
constexpr std::string_view CreditText() { return "the TWIN team"; }

/// Restores the first `count` bytes of a stored text in place (the getters' restoring step).
void Unscramble(unsigned char* buffer, std::uint8_t count);

}  // namespace twin
