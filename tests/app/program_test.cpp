// The program entry's command line from argv, and the help request.
#include <gtest/gtest.h>

#include <vector>

#include "app/program.h"

namespace zuda {
namespace {

std::string build(std::vector<const char*> args) {
  return BuildCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(BuildCommandLine, JoinsAndQuotesOptionValuesWithBlanks) {
  struct Case {
    std::vector<const char*> argv;
    const char* line;
  } cases[] = {
      {{"zuda"}, "zuda"},
      {{"zuda", "/APNAME:XY", "-RUN=x"}, "zuda /APNAME:XY -RUN=x"},
      {{"zuda", "/RUN:Menu X"}, "zuda /RUN:\"Menu X\""},
      {{"zuda", "--RUN=Menu\tX"}, "zuda --RUN=\"Menu\tX\""},
      {{"zuda", "/RUN:'Menu X'"}, "zuda /RUN:'Menu X'"},          // already quoted
      {{"zuda", "/RUN:say \"hi\" now"}, "zuda /RUN:'say \"hi\" now'"},
      {{"zuda", "plain words"}, "zuda plain words"},               // not an option
      {{"zuda", "/a b:c"}, "zuda /a b:c"},                         // no option name
      {{"zuda", "/DPATH:\xC3\xB7 x"}, "zuda /DPATH:\"\xF7 x\""},    // UTF-8 to Windows-1252
      {{"zuda", "/X:\xF7"}, "zuda /X:\xF7"},                        // not UTF-8: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(build(c.argv), c.line) << c.line;
}

TEST(HelpRequest, RecognisesTheUsualSpellings) {
  const char* yes[] = {"zuda", "--help"};
  const char* alt[] = {"zuda", "/?"};
  const char* no[] = {"zuda", "/HELP:x"};
  EXPECT_TRUE(IsHelpRequest(2, yes));
  EXPECT_TRUE(IsHelpRequest(2, alt));
  EXPECT_FALSE(IsHelpRequest(2, no));
}

}  // namespace
}  // namespace zuda
