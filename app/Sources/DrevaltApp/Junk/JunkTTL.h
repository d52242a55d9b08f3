#pragma once

#include <optional>

#include <QList>
#include <QString>

// The lifetime presets of a scrap, 5 minutes to 6 months. Scraps store seconds, not the
// preset, so nearest() maps stored seconds back to one. A month is 30 days.
class JunkTTL
{
public:
    // In table order, which is also the order of allCases().
    enum Preset : quint8 {
        m5,
        m15,
        m30,
        m45,
        h1,
        h2,
        h3,
        h6,
        h12,
        d1,
        d2,
        d3,
        d4,
        d5,
        d6,
        w1,
        w2,
        w3,
        w4,
        mo1,
        mo2,
        mo3,
        mo6
    };
    enum class Group { Minutes, Hours, Days, Weeks, Months };

    // The user-defaults key holding the raw value of new scraps' lifetime.
    static constexpr auto kDefaultKey = "JunkDefaultTTL";

    constexpr JunkTTL(Preset preset)
        : m_preset(preset)
    {
    }

    static const QList<JunkTTL> &allCases();
    // Exactly the raw value, letter case included ("d1"; "D1" and "1d" are none).
    static std::optional<JunkTTL> fromRawValue(const QString &raw);
    static QList<JunkTTL> cases(Group group);
    // The preset closest to `seconds`; a tie goes to the shorter one, a non-number to m5.
    static JunkTTL nearest(double seconds);
    // The preset named by JunkDefaultTTL; d1 when it is unset or names none.
    static JunkTTL defaultLifetime();

    static QString groupRawValue(Group group);
    static const QList<Group> &allGroups();

    constexpr Preset preset() const
    {
        return m_preset;
    }
    QString rawValue() const;
    double seconds() const;
    // "5 min", "1 hour", "2 days"…
    QString label() const;
    // The count alone ("5", "1"), shown beside the group by pickers.
    QString amountLabel() const;
    Group group() const;

    constexpr bool operator==(const JunkTTL &) const = default;

private:
    Preset m_preset;
};
