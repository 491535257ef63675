// The console core's number rules, with the separator the caller passes.
#include "core/console_error.h"
#include "core/number_rules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace console;

TEST(NumberRules, FormatFixed)
{
    struct Row {
        double value;
        int decimals;
        const char *separator, *text;
    };
    const Row rows[] = {
        {12.34, 1, ".", "12.3"},          {-45.66, 1, ".", "-45.7"},       {0.25, 1, ".", "0.2"}, // exact tie: even
        {0.75, 1, ".", "0.8"},            {0.35, 1, ".", "0.3"},           // 0.35 lies below the tie
        {static_cast<double>(10.26f), 1, ",", "10,3"}, {-3.5, 1, ",", "-3,5"}, {0.09375, 6, ",", "0,093750"},
        {1234567.0, 1, ".", "1234567.0"}, {0.0, 1, "\xD9\xAB", "0\xD9\xAB" "0"}, {-0.0, 1, ".", "-0.0"},
        {7.0, 0, ",", "7"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(FormatFixed(row.value, row.decimals, row.separator), row.text) << row.value;
}

TEST(NumberRules, StrToFloat)
{
    struct Row {
        const char *text, *separator;
        bool valid;
        double value;
    };
    const Row rows[] = {
        {"12.5", ".", true, 12.5},   {" 12.5 ", ".", true, 12.5}, {"+7", ".", true, 7},   {"-0.25", ".", true, -0.25},
        {".5", ".", true, 0.5},      {"5.", ".", true, 5},        {"1e3", ".", true, 1000}, {"2.5E-1", ".", true, 0.25},
        {"12,5", ",", true, 12.5},   {"0,25", ",", true, 0.25},   {"7", ",", true, 7},
        {"1\xD9\xAB" "5", "\xD9\xAB", true, 1.5},
        {"", ".", false, 0},         {" ", ".", false, 0},        {".", ".", false, 0},   {"1.2.3", ".", false, 0},
        {"12a", ".", false, 0},      {"-", ".", false, 0},        {"1e", ".", false, 0},  {"e5", ".", false, 0},
        {"12.5", ",", false, 0},     {"1.234,5", ",", false, 0},  {"1,2,3", ",", false, 0}, {",", ",", false, 0},
        {"1e999", ".", false, 0},    {"inf", ".", false, 0},      {"nan", ".", false, 0}, {"0x10", ".", false, 0},
        {"1 2", ".", false, 0},      {"--1", ".", false, 0},
    };
    for (const Row &row : rows) {
        try {
            EXPECT_EQ(StrToFloat(row.text, row.separator), row.value) << row.text;
            EXPECT_TRUE(row.valid) << row.text;
        } catch (const ConsoleError &error) {
            EXPECT_FALSE(row.valid) << row.text;
            EXPECT_EQ(std::string(error.what()), std::string("\"") + row.text + "\" is not a valid number");
        }
    }
}

TEST(NumberRules, StrToIntDef)
{
    const std::pair<const char *, int> rows[] = {
        {"0", 0},    {"42", 42},        {"-7", -7},          {"+7", 7},           {"  3", 3},
        {"3 ", -1},  {"", -1},          {"abc", -1},         {"1.5", -1},         {"0x10", -1},
        {"-", -1},   {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"2147483648", -1},
        {"99999999999999999999", -1},
    };
    for (const auto &[text, value] : rows)
        EXPECT_EQ(StrToIntDef(text, -1), value) << text;
}

TEST(NumberRules, ToSingleAndRounding)
{
    EXPECT_EQ(ToSingle(45.5), 45.5f);
    EXPECT_EQ(ToSingle(1e39), INFINITY);
    EXPECT_EQ(ToSingle(-1e39), -INFINITY);
    EXPECT_EQ(RoundToDecimals(0.0000004, 6), 0.0);
    EXPECT_EQ(RoundToDecimals(0.0123456789, 6), 0.012346);
    EXPECT_EQ(RoundToDecimals(12.5, 0), 12.0);
    EXPECT_TRUE(std::isnan(RoundToDecimals(NAN, 6)));
}
