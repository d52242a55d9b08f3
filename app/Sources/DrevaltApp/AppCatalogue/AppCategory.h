#pragma once

#include <array>
#include <optional>

#include <QString>

// The store category an application declares under LSApplicationCategoryType, in declaration
// order (also the order of allAppCategories()).
enum class AppCategory {
    Business,
    DeveloperTools,
    Education,
    Entertainment,
    Finance,
    Games,
    GraphicsDesign,
    HealthFitness,
    Lifestyle,
    Medical,
    Music,
    News,
    Photography,
    Productivity,
    Reference,
    SocialNetworking,
    Sports,
    Travel,
    Utilities,
    Video,
    Weather,
};

// Every case, in declaration order.
const std::array<AppCategory, 21> &allAppCategories();

// The declared identifier ("public.app-category.games").
QString rawValue(AppCategory category);
// Matches the identifier exactly, case-sensitively; none for any other text.
std::optional<AppCategory> appCategoryFromRaw(const QString &raw);
// What the interface shows ("Games") and its SF Symbols name ("gamecontroller").
QString displayName(AppCategory category);
QString symbolName(AppCategory category);
