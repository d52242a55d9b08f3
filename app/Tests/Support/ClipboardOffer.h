#pragma once

#include <QProcess>
#include <QStringList>

// Another program offering any set of MIME parts on the test display's clipboard (each part
// "TYPE=VALUE" or "TYPE=@PATH"), held until this object is destroyed.
class ClipboardOffer
{
public:
    explicit ClipboardOffer(const QStringList &parts);
    ~ClipboardOffer();
    ClipboardOffer(const ClipboardOffer &) = delete;
    ClipboardOffer &operator=(const ClipboardOffer &) = delete;

    // Owns the clipboard.
    bool isOffering() const;
    // Stops the program, so it owns the clipboard but never answers.
    void freeze();

private:
    QProcess m_process;
    bool m_offering = false;
};
