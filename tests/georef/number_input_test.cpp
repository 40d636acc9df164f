#include "georef/number_input.h"

#include <gtest/gtest.h>

namespace quivel {
namespace {

TEST(ReadTypedNumber, OneRuleForTestingAndStoring) {
    struct Case {
        const char* text;
        QChar locale;
        bool accepted;
        double value;
    };
    const Case cases[] = {
        {"12,5", u',', true, 12.5}, // French decimal comma is kept, not cut to 12
        {"12.5", u',', true, 12.5}, // the point is accepted too
        {"12.5", u'.', true, 12.5},
        {"12,5", u'.', false, 0}, // a comma is no separator where the locale uses "."
        {"  -600000.25 ", u',', true, -600000.25},
        {"+7", u',', true, 7},
        {"2345678,12345678", u',', true, 2345678.12345678},
        {"12,", u',', true, 12}, // on the way to "12,5"
        {",5", u',', true, 0.5},
        {"-", u',', false, 0}, // a lone sign
        {",", u',', false, 0},
        {"", u',', false, 0},
        {"   ", u',', false, 0},
        {"1,2,3", u',', false, 0}, // two separators
        {"1.2,3", u',', false, 0},
        {"1 000", u',', false, 0}, // no group separators
        {"1e5", u',', false, 0},   // no exponents
        {"12a", u',', false, 0},
        {"--1", u',', false, 0},
        {"1-", u',', false, 0},
    };
    for (const auto& c : cases) {
        const auto value = readTypedNumber(QString::fromUtf8(c.text), c.locale);
        ASSERT_EQ(value.has_value(), c.accepted) << "\"" << c.text << "\"";
        if (c.accepted)
            EXPECT_EQ(*value, c.value) << "\"" << c.text << "\"";
    }
}

TEST(ReadTypedNumber, RefusesANumberTooLargeForADouble) {
    EXPECT_FALSE(readTypedNumber(QString(400, u'9'), u','));
}

} // namespace
} // namespace quivel
