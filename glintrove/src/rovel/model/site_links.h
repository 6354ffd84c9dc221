#pragma once
// The product's pages and the data folder, each handed to the desktop's opener; what the
// opener answers is not reported.
#include <string>

namespace rovel {

// The maker's contacts and the footer's notice.
inline constexpr const char* kMakerHandle = "@glintrove";
inline constexpr const char* kMakerProfile = "https://x.com/glintrove";
inline constexpr const char* kMakerMail = "hello@glintrove.app";
inline constexpr const char* kMakerNotice = "© 2026 Glintrove";

// The address a page of the site opens at: English adds "?lang=en" where `lang` says so.
std::string site_page(const char* path, bool english, bool always_lang);

void open_privacy_page();
void open_changelog();
void open_licenses();
void open_data_folder();
void open_donation_page();
void open_maker_profile();
void open_maker_mail();

}  // namespace rovel
