// Which results each page of the results view shows, and the number of pages, for result lists
// with and without identical results viewed.
#include "gui/wizard/result_page_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compare/core/compare_result.h"

namespace dv::test {
namespace {

// A result list from kinds: 'i' identical, 'd' different, 'm' missing, 'a' additional; the row
// numbers grow as a merge of the two sides would record them.
void Fill(TCompareResultList& results, const std::string& kinds) {
  std::int64_t source = 0;
  std::int64_t target = 0;
  for (const char kind : kinds) {
    switch (kind) {
      case 'i':
        results.Add(source++, target++, cmptIdentical);
        break;
      case 'd':
        results.Add(source++, target++, cmptDifferent);
        break;
      case 'a':
        results.Add(source++, target, cmptAdditional);
        break;
      case 'm':
        results.Add(source, target++, cmptMissing);
        break;
    }
  }
}

TEST(ResultPageReaderTest, PagesHoldTheShownResultsInOrder) {
  struct Case {
    const char* name;
    std::string kinds;
    bool view_identical;
    std::int64_t page_size;
    std::int64_t last_page;
    // The result indexes of each page from the first, then of the page after the last.
    std::vector<std::vector<std::int64_t>> pages;
  };
  const std::string twenty_five(25, 'd');
  const std::vector<Case> cases = {
      {"25 shown, 10 a page",
       twenty_five,
       true,
       10,
       2,
       {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
        {10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
        {20, 21, 22, 23, 24},
        {}}},
      {"exactly 20 shown",
       std::string(20, 'a'),
       true,
       10,
       1,
       {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {}}},
      {"only identical, hidden", "iiii", false, 10, 0, {{}}},
      {"only identical, shown", "iiii", true, 3, 1, {{0, 1, 2}, {3}, {}}},
      {"no results", "", true, 10, 0, {{}}},
      {"identical runs hidden", "iidiiiamiiid", false, 2, 1, {{2, 6}, {7, 11}, {}}},
      {"identical runs shown",
       "iidiiiamiiid",
       true,
       5,
       2,
       {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {10, 11}, {}}},
      {"a page of one", "dimia", false, 1, 2, {{0}, {2}, {4}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCompareResultList results;
    Fill(results, c.kinds);
    EXPECT_EQ(TResultPageReader::GetLastPage(results, c.view_identical, c.page_size), c.last_page);
    for (std::size_t p = 0; p < c.pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      EXPECT_EQ(TResultPageReader::PageResults(results, c.view_identical,
                                               static_cast<std::int64_t>(p), c.page_size),
                c.pages[p]);
    }
  }
}

}  // namespace
}  // namespace dv::test
