#include "shell/events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using shell::EventBus;

// What a listen is told, by the document it comes from and what the window
// has committed since.
TEST(EventBus, AListenCountsOnlyFromTheDocumentShown) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> committed;  // in window "a", before the listen
    const char* window;
    std::uint64_t document;
    std::optional<EventBus::Refusal> refused;
  };
  const Case cases[] = {
      {"nothing committed yet", {}, "a", 1, {}},
      {"the document shown", 3, "a", 3, {}},
      {"a document on its way in", 3, "a", 4, {}},
      {"a replaced document, its call still on its way", 3, "a", 2, EventBus::Refusal::replaced},
      {"another window", 3, "b", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventBus bus;
    if (c.committed) bus.document_committed("a", *c.committed);
    auto id = bus.listen("e", c.window, c.document, 1);
    if (c.refused) {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error(), *c.refused);
      EXPECT_EQ(bus.count(c.window), 0u);
    } else {
      EXPECT_TRUE(id);
      EXPECT_EQ(bus.count(c.window), 1u);
    }
  }
}

// A commit drops the window's other documents' listeners and no other
// window's; the limit is per document, and places freed are taken again.
TEST(EventBus, CommitsDropAndTheLimitHoldsPerDocument) {
  EventBus bus;
  for (std::size_t i = 0; i < EventBus::kMaxPerDocument; ++i) {
    ASSERT_TRUE(bus.listen("e", "a", 1, i));
    ASSERT_TRUE(bus.listen("e", "b", 1, i));
  }
  // A million more from the same document: each refused, none kept.
  for (int i = 0; i < 1'000'000; ++i) {
    auto over = bus.listen("e", "a", 1, 0);
    ASSERT_FALSE(over);
    ASSERT_EQ(over.error(), EventBus::Refusal::full);
  }
  EXPECT_EQ(bus.count("a"), EventBus::kMaxPerDocument);
  EXPECT_NE(EventBus::full_text().find("1000"), std::string::npos);

  auto one = bus.listen("e", "a", 2, 0);  // the next document, before it commits
  ASSERT_TRUE(one);
  bus.document_committed("a", 2);
  EXPECT_EQ(bus.count("a"), 1u);
  EXPECT_EQ(bus.count("b"), EventBus::kMaxPerDocument);
  EXPECT_EQ(bus.listeners("e", "a").size(), 1u);

  ASSERT_TRUE(bus.unlisten("e", *one));
  EXPECT_FALSE(bus.unlisten("e", *one));
  for (std::size_t i = 0; i < EventBus::kMaxPerDocument; ++i)
    ASSERT_TRUE(bus.listen("e", "a", 2, i));
  EXPECT_FALSE(bus.listen("e", "a", 2, 0));

  bus.forget_window("a");
  EXPECT_EQ(bus.count("a"), 0u);
  EXPECT_TRUE(bus.listen("e", "a", 1, 0));  // a new window of the same name starts afresh
}

}  // namespace
