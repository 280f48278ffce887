/*
 * Sends values through the XML writer and back through the parser, then gives the parser binary
 * lists built with libplist and bytes that are no list. The parser returns the root's value,
 * whatever its kind, or nothing when the input cannot be read.
 */
#include "base/plist.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/binary_plist.hpp"

namespace vesk {
namespace {

TEST(Plist, EveryKindComesBackFromTheXMLItWrites) {
  struct Case {
    const char* name;
    PlistValue value;
  };
  // The edges matter here: the largest 64-bit number would be rounded by a detour through a
  // double, and the marked-up text would close the dictionary early if it were written unescaped.
  const Case cases[] = {
      {"true", true},
      {"false", false},
      {"zero", 0},
      {"a negative number", -10},
      {"the largest number", std::numeric_limits<std::int64_t>::max()},
      {"a fraction", 0.25},
      {"the empty text", ""},
      {"text XML marks up", "<key>&amp; \"quoted\" 'single' </dict>"},
      {"text beyond ASCII", "M\u00e4c \u2014 \U0001F600"},
      {"text with line breaks and tabs", "a\n\tb\r\n"},
      {"an empty list", PlistValue::Array{}},
      {"lists inside lists", PlistValue::Array{PlistValue::Array{1, "a"}, PlistValue::Array{}, true}},
      {"an empty dictionary", PlistDict{}},
      {"dictionaries inside", PlistDict{{"b", PlistDict{{"c", PlistValue::Array{"d"}}}}, {"a", 1}}},
  };
  for (const auto& c : cases) {
    // The writer is given a dictionary, so each value travels under a single key.
    PlistDict dict{{"value", c.value}};
    std::string xml = plistXML(dict);
    EXPECT_TRUE(xml.starts_with("<?xml")) << c.name;
    EXPECT_EQ(parsePlist(xml), PlistValue(dict)) << c.name << ":\n" << xml;
  }
}

TEST(Plist, ABinaryListReadsAsTheSameValuesAndDropsKindsItDoesNotHold) {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "Name", plist_new_string("Vesk"));
  plist_dict_set_item(root, "Count", plist_new_uint(3));
  // Data and dates are left out of the result without making the rest unreadable.
  plist_dict_set_item(root, "Data", plist_new_data("\x01\x02", 2));
  plist_dict_set_item(root, "When", plist_new_date(0, 0));
  plist_t list = plist_new_array();
  // Dropping this item leaves no gap: the list comes back with true as its sole element.
  plist_array_append_item(list, plist_new_data("x", 1));
  plist_array_append_item(list, plist_new_bool(1));
  // The dictionary takes ownership of the list, so root now stands for the whole tree.
  plist_dict_set_item(root, "List", list);
  EXPECT_EQ(parsePlist(test::binaryPlist(root)),
            PlistValue(PlistDict{{"Name", "Vesk"}, {"Count", 3}, {"List", PlistValue::Array{true}}}));

  EXPECT_EQ(parsePlist(test::binaryPlist(plist_new_string("alone"))), PlistValue("alone"))
      << "a root that is no dictionary";
}

TEST(Plist, WhatIsNoPropertyListReadsAsNothing) {
  const std::string xml = plistXML({{"Label", "x"}});
  // In turn: no bytes, plain text, XML cut in half, and a binary list cut to 12 bytes, which keeps
  // its header but loses the trailer that locates its objects.
  for (const std::string& bytes : {std::string(), std::string("Label = x\n"), xml.substr(0, xml.size() / 2),
                                   test::binaryPlist(plist_new_string("alone")).substr(0, 12)}) {
    EXPECT_EQ(parsePlist(bytes), std::nullopt) << bytes;
  }
}

}  // namespace
}  // namespace vesk
