#pragma once
// The product's pages and the data folder, each handed to the desktop's opener; an opener that
// could not open one is said beside the link that was pressed.
#include <string>

#include "signals/signal.h"

namespace rovel {

// The maker's contacts and the footer's notice.
inline constexpr const char* kMakerHandle = "@glintrove";
inline constexpr const char* kMakerProfile = "https://x.com/glintrove";
inline constexpr const char* kMakerMail = "hello@glintrove.app";
inline constexpr const char* kMakerNotice = "© 2026 Glintrove";

// The address a page of the site opens at: English adds "?lang=en" where `lang` says so.
std::string site_page(const char* path, bool english, bool always_lang);

// Which link last failed to open ("privacy", "changelog", "licenses", "data", "support",
// "profile", "mail", "site"); empty once another is asked for.
ulra::Signal<std::string>& failed_link();
// What a row says while its link is the failed one.
inline constexpr const char16_t* kLinkFailure = u"链接未能打开";

void open_link(const std::string& link, const char* which);
void open_privacy_page();
void open_changelog();
void open_licenses();
void open_data_folder();
void open_donation_page();
void open_maker_profile();
void open_maker_mail();

}  // namespace rovel
