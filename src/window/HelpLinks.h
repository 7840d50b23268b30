#pragma once
// The maker's addresses behind the Help menu, and the About box texts. One place to change
// them when the maker's site moves.

namespace ordevan::ui {

inline constexpr char kWebSiteUrl[] = "http://www.ordevan.com";
// Help item 32917 shows the address itself.
inline constexpr char kWebSiteMenuText[] = "http://www.ordevan.com";
inline constexpr char kUserManualUrl[] = "http://www.ordevan.com/download/Ordevan_Manual.pdf";

inline constexpr char kAboutCaption[] = "About Ordevan";
inline constexpr char kAboutVersionLine[] = "Ordevan  V1.22";  // two blanks before the version
inline constexpr char kAboutNoticeLine[] = "(C) Ordevan Systems";

}  // namespace ordevan::ui
