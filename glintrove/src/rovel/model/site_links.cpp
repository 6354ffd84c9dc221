#include "rovel/model/site_links.h"

#include "native/files/files.h"
#include "rovel/common/prefs.h"
#include "rovel/model/update_state.h"
#include "rovel/store/data_folder.h"

namespace rovel {

std::string site_page(const char* path, bool english, bool always_lang) {
  std::string link = std::string(kSiteAddress) + path;
  if (english) return link + "?lang=en";
  return always_lang ? link + "?lang=zh" : link;
}

void open_privacy_page() { (void)native::shell_open(site_page("/privacy", is_english(), false)); }
void open_changelog() { (void)native::shell_open(site_page("/changelog", is_english(), false)); }
void open_licenses() { (void)native::shell_open(std::string(kSiteAddress) + "/licenses.txt"); }
void open_data_folder() { (void)native::shell_open(to_utf8(data_root())); }
void open_donation_page() { (void)native::shell_open(site_page("/support", is_english(), true)); }
void open_maker_profile() { (void)native::shell_open(kMakerProfile); }
void open_maker_mail() { (void)native::shell_open(std::string("mailto:") + kMakerMail); }

}  // namespace rovel
