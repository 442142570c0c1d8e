/*
 * Tests which kind an OleVariant reports for each source value, how it converts between kinds,
 * what a move leaves behind, and how HRESULT codes turn into text. Failed conversions are checked
 * by their error code, which CodeOf extracts from the thrown exception.
 */
#include "platform/automation/ole_variant.h"

#include <gtest/gtest.h>

#include "platform/automation/interfaces.h"

namespace kx::ole {
namespace {

// Returns S_OK when nothing is thrown, so a conversion that wrongly succeeds shows up as a
// mismatch with the expected code. Exceptions of other types pass through and fail the test.
HRESULT CodeOf(auto&& convert) {
  try {
    convert();
  } catch (const EOleSysError& e) {
    return e.Code();
  }
  return S_OK;
}

// A null IDispatch pointer still gives the dispatch kind, not empty or null, and only the Missing
// value counts as missing, not any error value.
TEST(OleVariant, KindsFollowTheValue) {
  EXPECT_EQ(OleVariant().Type(), VarType::kEmpty);
  EXPECT_EQ(OleVariant(Variant::Null()).Type(), VarType::kNull);
  EXPECT_EQ(OleVariant(5).Type(), VarType::kInt32);
  EXPECT_EQ(OleVariant(u"x").Type(), VarType::kText);
  EXPECT_EQ(OleVariant::FromBool(true).Type(), VarType::kBool);
  EXPECT_EQ(OleVariant::FromDate(1.5).Type(), VarType::kDate);
  EXPECT_EQ(OleVariant(Variant::FromBytes("ab")).Type(), VarType::kBytes);
  EXPECT_EQ(OleVariant(Variant::FromCurrencyRaw(15000)).Type(), VarType::kCurrency);
  EXPECT_TRUE(OleVariant::Missing().IsMissing());
  EXPECT_FALSE(OleVariant::FromError(E_FAIL).IsMissing());
  EXPECT_EQ(OleVariant::FromDispatch(static_cast<IDispatch*>(nullptr)).Type(), VarType::kDispatch);
  EXPECT_EQ(OleVariant::FromDispatch(static_cast<IDispatch*>(nullptr)).Dispatch(), nullptr);
}

// Empty converts to 0 while Null refuses to convert. True becomes -1, as VARIANT_TRUE is, and
// false becomes the text "0". The date text gives 2.0 because day 0 is 1899-12-30.
TEST(OleVariant, CoercionsAndTheirFailures) {
  EXPECT_EQ(OleVariant(u"42").ToInt32(), 42);
  EXPECT_EQ(OleVariant(Variant::FromDouble(2.5)).ToInt32(), 2);  // banker's rounding
  EXPECT_EQ(OleVariant(Variant::FromDouble(3.5)).ToInt32(), 4);
  EXPECT_EQ(OleVariant::FromBool(true).ToInt32(), -1);
  EXPECT_EQ(OleVariant().ToInt32(), 0);
  EXPECT_TRUE(OleVariant(u"True").ToBool());
  EXPECT_FALSE(OleVariant(0).ToBool());
  EXPECT_EQ(OleVariant(42).ToText(), u"42");
  EXPECT_EQ(OleVariant::FromBool(false).ToText(), u"0");
  EXPECT_DOUBLE_EQ(OleVariant(u"1900-01-01").ToDate(), 2.0);

  EXPECT_EQ(CodeOf([] { OleVariant(u"forty").ToInt32(); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(CodeOf([] { OleVariant(Variant::Null()).ToInt32(); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(CodeOf([] { OleVariant(Variant::Null()).ToText(); }), DISP_E_TYPEMISMATCH);
  // 1e12 is numeric but beyond the int32 range; this too is reported as a type mismatch, not as
  // DISP_E_OVERFLOW.
  EXPECT_EQ(CodeOf([] { OleVariant(Variant::FromDouble(1e12)).ToInt32(); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(CodeOf([] { OleVariant::Missing().ToText(); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(CodeOf([] { OleVariant(5).ToDispatch(); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(CodeOf([] { OleVariant::FromDispatch(static_cast<IDispatch*>(nullptr)).ToPlainValue(); }),
            DISP_E_TYPEMISMATCH);
}

TEST(OleVariant, MovedFromIsEmpty) {
  OleVariant a(u"text");
  OleVariant b = std::move(a);
  EXPECT_EQ(b.ToText(), u"text");
  EXPECT_EQ(a.Type(), VarType::kEmpty);  // NOLINT(bugprone-use-after-move): the state is defined
}

// A code without a known text falls back to its hexadecimal form, as 0x80040201 shows. S_FALSE
// counts as success because only codes with the top bit set are failures.
TEST(HResult, TextsOfTheStandardCodes) {
  EXPECT_EQ(HResultText(E_UNEXPECTED), "Catastrophic failure");
  EXPECT_EQ(HResultText(REGDB_E_CLASSNOTREG), "Class not registered");
  EXPECT_EQ(HResultText(DISP_E_UNKNOWNNAME), "Unknown name");
  EXPECT_EQ(HResultText(RPC_E_WRONG_THREAD),
            "The application called an interface that was marshalled for a different thread");
  EXPECT_EQ(HResultText(MakeHResult(0x80040201)), "Error 0x80040201");
  EXPECT_EQ(FormatHResult(E_UNEXPECTED), "0x8000FFFF");
  EXPECT_TRUE(Failed(E_UNEXPECTED));
  EXPECT_TRUE(Succeeded(S_FALSE));
}

}  // namespace
}  // namespace kx::ole
