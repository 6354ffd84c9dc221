/*
 * Builds the addresses of the site's pages and hands each link to open_or_say, whose callback puts
 * the link's tag into one shared signal for a row to read.
 */
#include "rovel/model/site_links.h"

#include "rovel/common/prefs.h"
#include "rovel/common/reveal.h"
#include "rovel/model/update_state.h"
#include "rovel/store/data_folder.h"

namespace rovel {

std::string site_page(const char* path, bool english, bool always_lang) {
  std::string link = std::string(kSiteAddress) + path;
  // English carries its language even when always_lang is false. In Chinese, "/support" becomes
  // "/support?lang=zh" and "/privacy" stays bare.
  if (english) return link + "?lang=en";
  return always_lang ? link + "?lang=zh" : link;
}

ulra::Signal<std::string>& failed_link() {
  static auto* s = new ulra::Signal<std::string>(std::string{});
  return *s;
}

void open_link(const std::string& link, const char* which) {
  // Cleared before the attempt, so the failure of an earlier link does not stay beside it when
  // this one opens.
  failed_link().set(std::string{});
  std::string tag = which;
  open_or_say(link, [tag] { failed_link().set(tag); });
}

void open_privacy_page() { open_link(site_page("/privacy", is_english(), false), "privacy"); }
void open_changelog() { open_link(site_page("/changelog", is_english(), false), "changelog"); }
void open_licenses() { open_link(std::string(kSiteAddress) + "/licenses.txt", "licenses"); }
void open_data_folder() { open_link(to_utf8(data_root()), "data"); }
void open_donation_page() { open_link(site_page("/support", is_english(), true), "support"); }
void open_maker_profile() { open_link(kMakerProfile, "profile"); }
void open_maker_mail() { open_link(std::string("mailto:") + kMakerMail, "mail"); }

}  // namespace rovel
