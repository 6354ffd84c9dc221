#pragma once
// Browser sign-in: a loopback listener catches the browser's last redirect. The redirect is
// taken only on the listener's own host and port, the job's path, and the state the sign-in
// address carried; a PKCE challenge goes with the address when the app brought none.
#include <cstdint>
#include <functional>
#include <string>

namespace ulra::os {

// Called after a capture, from the listener's thread (the host wakes its window).
void set_sign_in_wake(std::function<void()> wake);

// The job id, or 0 when the listener cannot start ("browser login: …" on standard error).
int32_t sign_in_listen(const std::string& path, const std::string& redirect_to);
// The job's port; 0 for no such job.
int32_t sign_in_state(int32_t job);
// Opens an http or https address in the browser, by argument vector: BROWSER when set, else
// xdg-open. A "state" the address holds is the one the redirect must bring back; without one
// the host adds its own, and "code_challenge" (S256) when the address has none.
bool sign_in_open_browser(int32_t job, const std::string& url);
// The captured address, and when the host made the PKCE pair, U+001F and its code verifier;
// empty until captured or for no such job.
std::string sign_in_request(int32_t job);
void sign_in_free(int32_t job);

// Base64 without padding in the URL alphabet.
std::string base64url(const uint8_t* data, size_t length);

}  // namespace ulra::os
