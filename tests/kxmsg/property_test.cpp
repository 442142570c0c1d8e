/*
 * Checks the property tree: nodes that sit in a list and each own a list of sub-properties, so
 * that attachments and embedded messages nest. The tests build small trees by hand and look at
 * links to parent and message, the order of searches, deep copies and how an attachment's kind is
 * derived from what lies below it. Some lists have no owner message, being made with nullptr;
 * tests about ownership start from a TKXMessage.
 */
#include "kxmsg/property.h"

#include <gtest/gtest.h>

#include "kxmsg/message.h"
#include "platform/exception.h"

namespace kx {
namespace {

// The node belongs to the list before its tag and value are set. Returning it lets a caller add to
// its SubProperties() and so nest calls.
TMSGProperty* Add(TMSGProperties& list, uint32_t tag, const char* text = "") {
  TMSGProperty* node = list.AddItem();
  node->SetTagID(tag);
  node->SetValue(Variant::FromBytes(text));
  return node;
}

TEST(PropertyTest, NewNodeIsEmptyAndJoinsItsList) {
  TKXMessage message;
  TMSGProperties& root = message.Properties();
  TMSGProperty* node = root.AddItem();
  EXPECT_EQ(node->TagID(), 0u);
  EXPECT_TRUE(node->Value().IsEmpty());
  EXPECT_EQ(node->ValueSize(), 0);
  EXPECT_EQ(node->Reserved1(), 0u);
  // The links run both ways: node to list, and sub-list back to node. The sub-list also reports
  // the message at the root, though it was never given one here.
  EXPECT_EQ(node->Collection(), &root);
  EXPECT_EQ(node->Index(), 0);
  EXPECT_TRUE(node->SubProperties().Empty());
  EXPECT_EQ(node->SubProperties().ParentProperty(), node);
  EXPECT_EQ(node->SubProperties().OwnerMessage(), &message);
  EXPECT_TRUE(root.IsTopLevel());
  EXPECT_FALSE(node->SubProperties().IsTopLevel());
}

TEST(PropertyTest, TagParts) {
  TMSGProperties list(nullptr);
  TMSGProperty* node = Add(list, 0x0037001E);
  // The tag's upper 16 bits are the ID and the lower 16 the type: 0x0037001E gives 0x0037 and
  // 0x001E.
  EXPECT_EQ(node->PropertyID(), 0x0037);
  EXPECT_EQ(node->PropertyType(), 0x001E);
  EXPECT_EQ(node->Category(), mpcEnvelope);
}

TEST(PropertyTest, ItemsOutsideTheRangeRaise) {
  TMSGProperties list(nullptr);
  Add(list, 1);
  EXPECT_NO_THROW(list.Items(0));
  EXPECT_THROW(list.Items(-1), EListError);
  EXPECT_THROW(list.Items(1), EListError);
  // Delete checks its index as Items does; with one item only index 0 is valid.
  EXPECT_THROW(list.Delete(3), EListError);
}

TEST(PropertyTest, FindPropertyByTagAndById) {
  TMSGProperties list(nullptr);
  Add(list, 0x0037001F, "unicode");
  TMSGProperty* container = Add(list, 0x37000000);
  Add(container->SubProperties(), 0x0037001E, "nested");
  // The second argument lets the ID match whatever the type, the third extends the search to child
  // lists. With both off, 0x0037001F is no match for 0x0037001E and the nested node is not seen,
  // so the result is null.
  EXPECT_EQ(list.FindProperty(0x0037001E, false, false), nullptr);
  EXPECT_EQ(list.FindProperty(0x0037001E, true, false)->TagID(), 0x0037001Fu);
  EXPECT_EQ(list.FindProperty(0x0037001E, false, true)->Value().Bytes(), "nested");
  EXPECT_EQ(list.FindProperty(0x12340003, true, true), nullptr);
}

TEST(PropertyTest, OwnItemsBeatChildListsAndEarlierChildrenWinEvenWhenDeeper) {
  TMSGProperties list(nullptr);
  TMSGProperty* first = Add(list, 0x37000000);
  // The match in the first child lies two levels down, the one in the second child only one. The
  // first still wins, because each child is searched to its full depth before the next.
  TMSGProperty* deep = Add(first->SubProperties(), 0x37000000);
  Add(deep->SubProperties(), 0x10000003, "deep in first");
  TMSGProperty* second = Add(list, 0x37000000);
  Add(second->SubProperties(), 0x10000003, "shallow in second");
  EXPECT_EQ(list.FindProperty(0x10000003, false, true)->Value().Bytes(), "deep in first");
  // Added last, yet found first: the list's own items are all tried before any child list.
  Add(list, 0x10000003, "own");
  EXPECT_EQ(list.FindProperty(0x10000003, false, true)->Value().Bytes(), "own");
}

TEST(PropertyTest, GetPropertyAsStringOfAbsentTagIsEmpty) {
  TMSGProperties list(nullptr);
  EXPECT_EQ(list.GetPropertyAsString(0x0037001E, false, true), u"");
  list.AddProperty(0x0E070003, Variant::FromInt(9));
  EXPECT_EQ(list.GetPropertyAsString(0x0E070003, false, false), u"9");
}

TEST(PropertyTest, AssignCopiesTheSubtreeButNotReserved1NorSubclass) {
  TKXMessage a, b;
  // A subclass with a header of its own. The copy must come out as a plain TMSGProperty, so
  // whoever needs the header has to carry it over separately.
  TMSGPropertyTopLevel* top = a.Properties().AddItemOf<TMSGPropertyTopLevel>();
  top->SetHeader(std::string(32, 'h'));
  top->SetReserved1(7);
  TMSGProperty* entry = Add(top->SubProperties(), 0x0E070003);
  entry->SetValue(Variant::FromInt(5));
  entry->SetValueSize(4);
  entry->SetReserved1(6);

  b.SetProperties(a.Properties());
  ASSERT_EQ(b.Properties().Count(), 1);
  TMSGProperty* copy = b.Properties().Items(0);
  EXPECT_STREQ(copy->ClassName(), "TMSGProperty");
  EXPECT_EQ(copy->Reserved1(), 0u);
  TMSGProperty* entry_copy = copy->SubProperties().Items(0);
  EXPECT_EQ(entry_copy->TagID(), 0x0E070003u);
  EXPECT_EQ(entry_copy->Value().ToInt(), 5);
  EXPECT_EQ(entry_copy->ValueSize(), 4);
  EXPECT_EQ(entry_copy->Reserved1(), 0u);
  // The copied nodes must answer to the message they were copied into, not to the source.
  EXPECT_EQ(entry_copy->SubProperties().OwnerMessage(), &b);

  // Later changes to either tree leave the other alone.
  entry->SetValue(Variant::FromInt(99));
  a.Properties().Clear();
  EXPECT_EQ(entry_copy->Value().ToInt(), 5);
}

TEST(PropertyTest, SetSubPropertiesMakesADeepCopy) {
  TMSGProperties source(nullptr);
  TMSGProperty* node = Add(source, 0x37000000);
  Add(node->SubProperties(), 0x3704001E, "a.txt");
  TMSGProperties target(nullptr);
  TMSGProperty* holder = target.AddItem();
  holder->SetSubProperties(source);
  // Emptying the source first means the checks below can pass only on nodes the holder owns
  // itself.
  source.Clear();
  ASSERT_EQ(holder->SubProperties().Count(), 1);
  EXPECT_EQ(holder->SubProperties().Items(0)->SubProperties().Items(0)->Value().Bytes(), "a.txt");
  EXPECT_EQ(holder->SubProperties().Items(0)->Collection(), &holder->SubProperties());
}

TEST(PropertyTest, DeleteRemovesOneNode) {
  TMSGProperties list(nullptr);
  Add(list, 1);
  Add(list, 2);
  Add(list, 3);
  // Removes the middle item, so the one with tag 3 moves from index 2 to 1 and its Index() must
  // follow.
  list.Delete(1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1)->TagID(), 3u);
  EXPECT_EQ(list.Items(1)->Index(), 1);
}

TEST(PropertyTest, AttachmentKind) {
  struct Case {
    const char* name;
    void (*build)(TMSGProperties&);
    int kind;
  };
  // The type of the 0x3701 property decides: 0102 is data, 000D an OLE object, another type counts
  // as none. A message class at any depth below overrides this, so the last case is an embedded
  // message although its 000D property alone would make it an OLE object.
  const Case cases[] = {
      {"no data", [](TMSGProperties&) {}, akNone},
      {"binary data", [](TMSGProperties& s) { Add(s, 0x37010102, "bytes"); }, akData},
      {"ole object", [](TMSGProperties& s) { Add(s, 0x3701000D, "cf"); }, akOleObject},
      {"other type", [](TMSGProperties& s) { Add(s, 0x3701001E, "x"); }, akNone},
      {"message class anywhere below",
       [](TMSGProperties& s) { Add(Add(s, 0x12340000)->SubProperties(), 0x001A001E, "IPM.Note"); },
       akEmbeddedMessage},
      {"embedded message storage",
       [](TMSGProperties& s) {
         TMSGProperty* object = Add(s, 0x3701000D, "__substg1.0_3701000D");
         TMSGProperty* top = Add(object->SubProperties(), 0);
         Add(top->SubProperties(), 0x001A001F, "IPM.Note");
       },
       akEmbeddedMessage},
  };
  for (const Case& c : cases) {
    TMSGProperties list(nullptr);
    TMSGProperty* container = Add(list, 0x37000000);
    c.build(container->SubProperties());
    EXPECT_EQ(container->AttachmentKind(), c.kind) << c.name;
    // The two methods must agree in each case, so a change to one rule needs the same change in
    // the other.
    EXPECT_EQ(container->HoldsEmbeddedMessage(), c.kind == akEmbeddedMessage) << c.name;
  }
}

}  // namespace
}  // namespace kx
