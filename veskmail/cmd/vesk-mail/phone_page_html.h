#pragma once
// The shared shell of the phone pages: a self-contained HTML document for a
// phone's narrow screen, with the folder-icon header and no fetched resources.

#include <string>

namespace vesk::mail {

// The whole document; body and script are the page's own.
std::string phonePage(const std::string &title, const std::string &header, const std::string &body,
                      const std::string &script);

// The three pages.
const std::string &setupPage();
const std::string &contactsPage();
const std::string &filesPage();

}  // namespace vesk::mail
