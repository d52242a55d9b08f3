#include "AppCatalogue/AppCategory.h"

namespace
{

struct Row {
    AppCategory category;
    const char16_t *raw;
    const char16_t *displayName;
    const char16_t *symbolName;
};

constexpr Row kRows[] = {
    { AppCategory::Business, u"public.app-category.business", u"Business", u"briefcase" },
    { AppCategory::DeveloperTools, u"public.app-category.developer-tools", u"Developer Tools", u"hammer" },
    { AppCategory::Education, u"public.app-category.education", u"Education", u"book" },
    { AppCategory::Entertainment, u"public.app-category.entertainment", u"Entertainment", u"popcorn" },
    { AppCategory::Finance, u"public.app-category.finance", u"Finance", u"dollarsign.circle" },
    { AppCategory::Games, u"public.app-category.games", u"Games", u"gamecontroller" },
    { AppCategory::GraphicsDesign, u"public.app-category.graphics-design", u"Graphics & Design", u"paintpalette" },
    { AppCategory::HealthFitness, u"public.app-category.healthcare-fitness", u"Health & Fitness", u"heart" },
    { AppCategory::Lifestyle, u"public.app-category.lifestyle", u"Lifestyle", u"sun.max" },
    { AppCategory::Medical, u"public.app-category.medical", u"Medical", u"stethoscope" },
    { AppCategory::Music, u"public.app-category.music", u"Music", u"music.note" },
    { AppCategory::News, u"public.app-category.news", u"News", u"newspaper" },
    { AppCategory::Photography, u"public.app-category.photography", u"Photography", u"camera" },
    { AppCategory::Productivity, u"public.app-category.productivity", u"Productivity", u"checklist" },
    { AppCategory::Reference, u"public.app-category.reference", u"Reference", u"books.vertical" },
    { AppCategory::SocialNetworking, u"public.app-category.social-networking", u"Social Networking", u"person.2" },
    { AppCategory::Sports, u"public.app-category.sports", u"Sports", u"sportscourt" },
    { AppCategory::Travel, u"public.app-category.travel", u"Travel", u"airplane" },
    { AppCategory::Utilities, u"public.app-category.utilities", u"Utilities", u"wrench.adjustable" },
    { AppCategory::Video, u"public.app-category.video", u"Video", u"film" },
    { AppCategory::Weather, u"public.app-category.weather", u"Weather", u"cloud.sun" },
};

static_assert(std::size(kRows) == 21);

const Row &rowOf(AppCategory category)
{
    return kRows[static_cast<std::size_t>(category)];
}

} // namespace

const std::array<AppCategory, 21> &allAppCategories()
{
    static const std::array<AppCategory, 21> all = [] {
        std::array<AppCategory, 21> list {};
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i] = kRows[i].category;
        return list;
    }();
    return all;
}

QString rawValue(AppCategory category)
{
    return QString::fromUtf16(rowOf(category).raw);
}

std::optional<AppCategory> appCategoryFromRaw(const QString &raw)
{
    for (const Row &row : kRows) {
        if (raw == QStringView(row.raw))
            return row.category;
    }
    return std::nullopt;
}

QString displayName(AppCategory category)
{
    return QString::fromUtf16(rowOf(category).displayName);
}

QString symbolName(AppCategory category)
{
    return QString::fromUtf16(rowOf(category).symbolName);
}
