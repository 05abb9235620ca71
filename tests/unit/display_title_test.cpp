// Titles of untitled pages, as headless Chromium shows them on its tab (the http, data and file
// addresses were checked against its target titles; credentials and https follow its rules).
#include "wpe/navigation/display_title.h"

#include <gtest/gtest.h>

namespace quillo::engine {
namespace {

TEST(DisplayTitle, AddressesAreWrittenAsChromiumWritesThem) {
  const struct {
    const char* url;
    const char* title;
  } cases[] = {
      {"http://127.0.0.1:46379/untitled?q=1", "127.0.0.1:46379/untitled?q=1"},
      {"http://127.0.0.1:46379/", "127.0.0.1:46379"},
      {"http://user:secret@127.0.0.1:46379/a/", "127.0.0.1:46379/a/"},
      {"https://127.0.0.1/x", "https://127.0.0.1/x"},
      {"data:text/html,<p>hi", "data:text/html,<p>hi"},
      {"data:text/html;base64,PHA+aGk8L3A+", "data:text/html;base64,PHA+aGk8L3A+"},
      {"file:///etc/hostname", "hostname"},
      {"file:///tmp/page.html?a=/b#c", "page.html"},
      {"about:blank", "about:blank"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayTitleForUrl(c.url), c.title) << c.url;
}

}  // namespace
}  // namespace quillo::engine
