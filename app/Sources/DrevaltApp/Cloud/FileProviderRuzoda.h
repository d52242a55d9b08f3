#pragma once

// The file-provider route's loopback server. For now only whether the route is wanted at all.
class FileProviderRuzoda final
{
public:
    FileProviderRuzoda() = delete;

    // VelmoraFileProvider.appex is in the bundle's plug-ins folder.
    static bool isExtensionBundled();
    // False when the user default FileProviderPrototypeEnabled is there and reads false (read
    // afresh each time; absent counts as on); otherwise isExtensionBundled().
    static bool isFileProviderPreferred();

    static constexpr const char16_t *kPreferenceKey = u"FileProviderPrototypeEnabled";
};
