#include "georef/number_input.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace quivel {
namespace {

// Restores the default locale the test program runs under.
struct LocaleScope {
    QLocale saved;
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved); }
};

TEST(ReadTypedNumber, OneRuleForTestingAndStoringInEveryLocale) {
    struct Case {
        const char* text;
        bool legal;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12,5", true, 12.5}, // the decimal comma is kept, not cut to 12
        {"12.5", true, 12.5}, // the point too, in every locale
        {"600000,5", true, 600000.5},
        {"  -600000.25 ", true, -600000.25},
        {"+7", true, 7},
        {"2345678,12345678", true, 2345678.12345678},
        {"600 000,5", true, 600000.5},                // groups of three, with a space,
        {"600\u00A0000,5", true, 600000.5},           // a no-break space
        {"2\u202F400\u202F000.75", true, 2400000.75}, // or a narrow no-break space
        {"-1 234 567", true, -1234567},
        {"\u00A0600 000\u00A0", true, 600000}, // blanks around, whichever
        {"600 00", true, 60000},               // a group on its way
        {"600 ", true, 600},
        {"12,", true, 12}, // on the way to "12,5"
        {",5", true, 0.5},
        {"-", true, std::nullopt}, // a sign: a negative number is being started
        {"+", true, std::nullopt},
        {"-,", true, std::nullopt},
        {"-,5", true, -0.5},
        {"-12", true, -12},
        {",", false, std::nullopt},
        {"", false, std::nullopt},
        {"   ", false, std::nullopt},
        {"1,2,3", false, std::nullopt}, // two separators
        {"1.2,3", false, std::nullopt},
        {"1 00 000", false, std::nullopt},  // a short group before another
        {"1234 567", false, std::nullopt},  // a first group over three digits
        {"600 0000", false, std::nullopt},  // a group over three digits
        {"600  000", false, std::nullopt},  // two blanks
        {"600 00,5", false, std::nullopt},  // a short group before the decimals
        {"0,123 456", false, std::nullopt}, // no groups in the decimals
        {"1e5", false, std::nullopt},       // no exponents
        {"12a", false, std::nullopt},
        {"--1", false, std::nullopt},
        {"1-", false, std::nullopt},
        {"- 1", false, std::nullopt},
    };
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::French, QLocale::France)};
    for (const QLocale& locale : locales) {
        const LocaleScope scope(locale);
        for (const auto& c : cases) {
            const TypedNumber read = readTypedNumber(QString::fromUtf8(c.text));
            const std::string where =
                "\"" + std::string(c.text) + "\" in " + locale.name().toStdString();
            EXPECT_EQ(read.legal, c.legal) << where;
            EXPECT_EQ(read.value, c.value) << where;
        }
    }
}

TEST(ReadTypedNumber, RefusesANumberTooLargeForADouble) {
    EXPECT_FALSE(readTypedNumber(QString(400, u'9')).legal);
}

} // namespace
} // namespace quivel
