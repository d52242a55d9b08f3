// The S3 form in both modes, against the real rclone, vault and metadata store of a test home.
#include "Remotes/Views/S3AddForm.h"

#include <memory>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Cloud/RemoteMetadata.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformTexts.h"
#include "Remotes/Views/PasswordStrengthMeterView.h"
#include "RemotesFixtures.h"
#include "Support/QtPrinters.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit in milliseconds for each wait on the form or its saver. The waits end as soon as
// their condition holds, so the two minutes are spent only when something hangs.
constexpr int kS3AddFormWaitMs = 120000;
// Has to pass the form's strength rule: fill() puts it in, and a weaker one would keep Save
// disabled, so saveAndWait() would stop at its first assertion.
const QString kSecret = u"Wj9!mQ2#xL7pR4vT"_s;

// The form gets the account name through a callback that reads m_name, and reports its end by
// appending to m_completions. A test drives it through fill() and saveAndWait(), then compares
// what the form says with what setting(), rcloneChanges() and the home's vault hold. GoogleTest
// builds a new fixture for each test, so none of these members carries over.
class S3AddFormTest : public ::testing::Test
{
protected:
    // A form on screen, as the sheet shows it.
    S3AddForm &open(std::optional<Remote> existing = std::nullopt)
    {
        // Emptied for each form, so the list speaks only for the one opened last. A test with
        // several forms has to check the completions of one before it opens the next.
        m_completions.clear();
        // The assignment destroys the form opened before, so a reference from an earlier open()
        // must not be used after this. The name goes in as a callback, so a later change of m_name
        // reaches the same form without a new one.
        m_form = std::make_unique<S3AddForm>(
            [this] { return m_name; }, existing, [this](bool saved) { m_completions.append(saved); });
        m_form->resize(560, 600);
        // Qt reports a child as visible only while its window is shown, so the isVisible() checks
        // in the tests would all be false without this.
        m_form->show();
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning a reference does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        return *m_form;
    }
    S3AddForm &openEditing(const QString &name)
    {
        // Only the name and the type are handed over. The settings come from the form's own reads,
        // and Save stays off until those have ended, which is why the wait follows.
        S3AddForm &form = open(Remote { name, u"s3"_s });
        EXPECT_TRUE(QTest::qWaitFor([&form] { return form.existingLoaded(); }, kS3AddFormWaitMs));
        return form;
    }
    // Sets what a save needs except the region, which the preset brings. A test that wants another
    // region has to set it after this call, because choosing a preset can replace it. The preset
    // is used as an index into the list, so it must lie within it.
    void fill(S3AddForm &form, int preset, const QString &bucket = u"photos"_s)
    {
        form.setProviderIndex(preset);
        // The blanks are there on purpose: the saved account is expected to hold `AKIAEXAMPLE1`,
        // so each save through here also tests the trimming.
        form.setAccessKeyID(u" AKIAEXAMPLE1 "_s);
        form.setSecretAccessKey(kSecret);
        form.setBucket(bucket);
        // A preset without an endpoint leaves the field alone, so a value from an earlier fill()
        // stays in the form. Tests that need it empty must clear it themselves.
        if (S3Provider::all()[preset].needsEndpoint)
            form.setEndpoint(u"http://127.0.0.1:9000"_s);
    }
    // Presses Save and waits for the save to end.
    void saveAndWait(S3AddForm &form)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on with its next line.
        auto *button = form.findChild<QPushButton *>(u"saveButton"_s);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.isSaving(); }, kS3AddFormWaitMs));
    }
    bool saveEnabled() const
    {
        return m_form->findChild<QPushButton *>(u"saveButton"_s)->isEnabled();
    }
    // An S3 account as rclone itself writes it.
    void plantAccount(const QString &name, const QStringList &settings)
    {
        // The settings are one flat list in which names and values take turns, such as `provider`,
        // `AWS`, `region`, `us-east-1`.
        m_home.createWithRclone(name, u"s3"_s, settings);
    }
    QStringList rcloneChanges() const
    {
        // Counts what was run since the last forgetRuns() without the config dumps. Those only
        // read, and they come from the form's loading as well as from setting(), so leaving them
        // in would make the counts depend on how often a test looks.
        QStringList changes;
        for (const QString &run : m_home.runs()) {
            if (!run.startsWith(u"config | dump"_s))
                changes.append(run);
        }
        return changes;
    }
    std::string setting(const QString &name, const char *key) const
    {
        // Tells a setting that is missing from one that is stored empty: the first gives
        // `<absent>`, the second an empty text. A new account leaves an empty region out, while an
        // edit writes an empty endpoint, and the tests check both. A missing account also gives
        // `<absent>`.
        const nlohmann::json all = m_home.dump();
        const auto account = all.find(name.toStdString());
        if (account == all.end() || !account->contains(key))
            return "<absent>";
        // The conversion throws when the value is not a JSON string, so this suits only settings
        // the dump holds as text. Switches are among them, as `true` and `false` in quotes.
        return (*account)[key].get<std::string>();
    }

    // Members are destroyed in reverse order, so the form goes first, while the name and the list
    // its callbacks refer to, and the home, are still there. Keep m_form last.
    AccountHome m_home;
    QString m_name = u"Work files"_s;
    // One entry for each time the form reports its end: true after a save, false after Cancel. A
    // refused or failed save adds nothing.
    QList<bool> m_completions;
    std::unique_ptr<S3AddForm> m_form;
};

TEST_F(S3AddFormTest, ANewFormAndThePresetSwitches)
{
    S3AddForm &form = open();
    EXPECT_EQ(form.providerIndex(), 0);
    EXPECT_EQ(form.region(), u"us-east-1"_s);
    EXPECT_FALSE(form.forcePathStyle());
    EXPECT_FALSE(form.findChild<QWidget *>(u"endpointRow"_s)->isVisible());
    // While no bucket is typed the example shows `<bucket>`. Once there is one, it appears in both
    // addresses, in the path of the first and in the host name of the second.
    EXPECT_EQ(
        form.pathStyleExample(), u"https://s3.example.com/<bucket>/key vs. https://<bucket>.s3.example.com/key"_s);
    form.setBucket(u"my-b"_s);
    EXPECT_EQ(form.pathStyleExample(), u"https://s3.example.com/my-b/key vs. https://my-b.s3.example.com/key"_s);

    struct Switch {
        int preset;
        QString regionBefore;
        QString regionAfter;
        bool pathStyle;
    };
    // The rows run on one form, each starting from the preset of the row before. A preset with a
    // region of its own replaces what was typed, so `typed-by-hand` becomes `nyc3`; presets 2 and
    // 6 have none and keep it, as with `eu-central-003`. Neighbouring rows need different presets,
    // since a combo box set to the index it already has signals no change.
    const Switch switches[] = {
        { 1, u"us-east-1"_s, u"auto"_s, false },
        { 4, u"typed-by-hand"_s, u"nyc3"_s, true },
        { 2, u"eu-central-003"_s, u"eu-central-003"_s, true },
        { 0, u"mine"_s, u"us-east-1"_s, false },
        { 6, u"mine"_s, u"mine"_s, true },
        { 5, u"mine"_s, u"us-east-1"_s, true },
        { 3, u"mine"_s, u"us-east-1"_s, true },
    };
    auto *picker = form.findChild<QComboBox *>(u"providerPicker"_s);
    auto *region = form.findChild<QLineEdit *>(u"regionField"_s);
    auto *endpoint = form.findChild<QLineEdit *>(u"endpointField"_s);
    for (const Switch &change : switches) {
        const S3Provider &preset = S3Provider::all()[change.preset];
        SCOPED_TRACE(preset.title.toStdString());
        // Selecting first makes the typing replace the old text. Otherwise the second row would
        // add its text to the `auto` left by the first.
        region->selectAll();
        QTest::keyClicks(region, change.regionBefore);
        EXPECT_EQ(form.region(), change.regionBefore);
        // Setting the index from code emits currentIndexChanged but not activated, so the form has
        // to follow the former for this switch to reach it.
        picker->setCurrentIndex(change.preset);
        EXPECT_EQ(form.providerIndex(), change.preset);
        EXPECT_EQ(form.region(), change.regionAfter);
        EXPECT_EQ(region->text(), change.regionAfter);
        EXPECT_EQ(form.forcePathStyle(), change.pathStyle);
        // For a preset without a region the placeholder falls back to `us-east-1`, although the
        // text in the field is left as it was.
        EXPECT_EQ(region->placeholderText(), preset.defaultRegion.value_or(u"us-east-1"_s));
        EXPECT_EQ(form.findChild<QWidget *>(u"endpointRow"_s)->isVisible(), preset.needsEndpoint);
        EXPECT_EQ(endpoint->placeholderText(), preset.endpointExample.value_or(QString()));
        if (preset.needsEndpoint)
            EXPECT_EQ(form.findChild<QLabel *>(u"endpointNote"_s)->text(),
                u"Required for "_s + preset.title
                    + u". Use the URL from your provider's dashboard — region or account-id varies."_s);
    }
}

// The endpoint row, the open advanced part and the error notice as the screen shows them.
TEST_F(S3AddFormTest, TheNoticeAndTheAdvancedPartOnScreen)
{
    S3AddForm &form = open();
    // Preset 5 brings up the endpoint row, and the bucket name is one the form refuses before it
    // runs rclone. So the save below ends in an error notice without a storage server being there.
    fill(form, 5, u"logs--use1-az4--x-s3"_s);
    QTest::mouseClick(form.findChild<QWidget *>(u"advancedHeader"_s), Qt::LeftButton);
    EXPECT_TRUE(form.showAdvanced());
    EXPECT_TRUE(form.findChild<QWidget *>(u"advancedSection"_s)->isVisible());
    EXPECT_EQ(form.findChild<QLabel *>(u"pathStyleNote"_s)->text(),
        u"On by default for MinIO / Other; off for AWS / R2. Turn this on if your S3 server doesn't support "
        "virtual-host-style addressing (https://s3.example.com/logs--use1-az4--x-s3/key vs. "
        "https://logs--use1-az4--x-s3.s3.example.com/key)."_s);
    saveAndWait(form);
    // An assertion, because the next line dereferences the message.
    ASSERT_TRUE(form.errorMessage().has_value());
    EXPECT_EQ(form.findChild<QLabel *>(u"errorText"_s)->text(), *form.errorMessage());
    // The opened part and the notice change how much room the content needs, so the form takes the
    // height its layout asks for at this width before the picture is made.
    form.resize(560, form.heightForWidth(560));
    // Painting happens later, through the event loop. The picture has to wait for it, or it could
    // show the form before the resize.
    EXPECT_TRUE(WidgetChecks::awaitScreenCaughtUp(form));
    WidgetChecks::saveScreenImage(u"s3-form-notice"_s, form.frameGeometry());
    // The eye shows the secret as text, and hides it again.
    auto *secret = form.findChild<QLineEdit *>(u"secretField"_s);
    QTest::mouseClick(form.findChild<QWidget *>(u"eyeButton"_s), Qt::LeftButton);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Normal);
    // The tooltip names what the next click does, so it offers to hide the secret while it can be
    // read.
    EXPECT_EQ(form.findChild<QWidget *>(u"eyeButton"_s)->toolTip(), u"Hide secret"_s);
    QTest::mouseClick(form.findChild<QWidget *>(u"eyeButton"_s), Qt::LeftButton);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
}

TEST_F(S3AddFormTest, WhenSaveIsPossible)
{
    S3AddForm &form = open();
    // Starts from a form that can be saved, so that a row expecting false is down to its own
    // change.
    fill(form, 0);
    EXPECT_TRUE(form.canSave());
    EXPECT_TRUE(saveEnabled());

    struct Rule {
        const char *what;
        std::function<void(S3AddForm &)> change;
        bool canSave;
    };
    // The strength rule shows in two rows: `hjklmnbv` is refused, and the same text with `Q7`
    // added is enough. An empty region and a zone id leave Save enabled, because neither is judged
    // before the button is pressed.
    const Rule rules[] = {
        { "blank name",
            [this](S3AddForm &f) {
                // The name lives outside the form, so changing it is not enough:
                // accountNameChanged() makes the form ask its callback again and update the
                // button.
                m_name = u" \n"_s;
                f.accountNameChanged();
            },
            false },
        { "blank access key", [](S3AddForm &f) { f.setAccessKeyID(u" \t"_s); }, false },
        { "empty secret", [](S3AddForm &f) { f.setSecretAccessKey(QString()); }, false },
        { "weak secret", [](S3AddForm &f) { f.setSecretAccessKey(u"hjklmnbv"_s); }, false },
        { "fair secret", [](S3AddForm &f) { f.setSecretAccessKey(u"hjklmnbvQ7"_s); }, true },
        { "blank bucket", [](S3AddForm &f) { f.setBucket(u"  "_s); }, false },
        { "empty region", [](S3AddForm &f) { f.setRegion(QString()); }, true },
        { "zone as region (checked on save)", [](S3AddForm &f) { f.setRegion(u"use1-az4"_s); }, true },
        { "preset needing an endpoint, none", [](S3AddForm &f) { f.setProviderIndex(5); }, false },
        { "preset needing an endpoint, blank",
            [](S3AddForm &f) {
                f.setProviderIndex(5);
                f.setEndpoint(u" "_s);
            },
            false },
        { "endpoint given",
            [](S3AddForm &f) {
                f.setProviderIndex(5);
                f.setEndpoint(u"http://127.0.0.1:9000"_s);
            },
            true },
    };
    for (const Rule &rule : rules) {
        SCOPED_TRACE(rule.what);
        // Each row starts from the same good values, so it needs no undo of its own and the order
        // of the rows does not matter.
        m_name = u"Work files"_s;
        form.setProviderIndex(0);
        fill(form, 0);
        // fill() with preset 0 does not touch the endpoint, so one set by an earlier row would
        // otherwise still count in a row that expects none.
        form.setEndpoint(QString());
        rule.change(form);
        EXPECT_EQ(form.canSave(), rule.canSave);
        // The button is checked beside canSave(), since it has to be updated on each change and
        // could lag behind the rule.
        EXPECT_EQ(saveEnabled(), rule.canSave);
    }
}

// Both checks stop the save before anything runs: no rclone change in either mode.
TEST_F(S3AddFormTest, TheZoneAndExpressChecksWriteNothing)
{
    plantAccount(u"edited"_s,
        { u"provider"_s,
            u"AWS"_s,
            u"access_key_id"_s,
            u"AKIAOLD"_s,
            u"secret_access_key"_s,
            kSecret,
            u"region"_s,
            u"us-east-1"_s });
    // Taken after the account is planted. Comparing the whole file byte for byte also catches a
    // write to some other account or setting.
    const QByteArray config = m_home.configBytes();
    struct Check {
        const char *what;
        int preset;
        QString region;
        QString bucket;
        QString createText;
        QString editText;
    };
    // Added to the zone messages of a new account only; the wording for an edit is shorter and
    // goes without it.
    const QString examples = u" Region strings look like `ap-south-1`, `us-east-1`, `eu-west-3` — never `-az<n>`."_s;
    // `%1` is replaced by the bucket as it was typed, so the row in capitals expects capitals in
    // its message.
    const QString express = u"\"%1\" looks like an S3 Express One Zone bucket (names ending in `--<az>--x-s3`). "
                            "rclone v1.69 can't upload to Express buckets — the AWS SDK it bundles sends Content-MD5 "
                            "headers Express rejects. For backup workloads, use a classic S3 bucket instead (cheaper, "
                            "multi-AZ durable, works with every rclone command)."_s;
    const QString expressEdit =
        u"\"%1\" is an S3 Express One Zone bucket. rclone v1.69 can't upload to Express. Use classic S3 instead."_s;
    // The zone check trims and ignores case, but quotes the typed letters: `  USE1-AZ4\t` is
    // reported as `USE1-AZ4` with the parent `us-east-1`. For `abc9-az1` no parent is known, so
    // the message sends the user to the docs. The bucket check also applies to a preset other than
    // AWS, as the last row shows.
    const Check checks[] = {
        { "zone with a parent",
            0,
            u"use1-az4"_s,
            u"photos"_s,
            u"\"use1-az4\" looks like an AWS Availability Zone ID, not a region. The parent region for that AZ is "
            "us-east-1."_s
                + examples,
            u"\"use1-az4\" is an Availability Zone ID, not a region. The parent region for that AZ is us-east-1."_s },
        { "zone in capitals, trimmed",
            0,
            u"  USE1-AZ4\t"_s,
            u"photos"_s,
            u"\"USE1-AZ4\" looks like an AWS Availability Zone ID, not a region. The parent region for that AZ is "
            "us-east-1."_s
                + examples,
            u"\"USE1-AZ4\" is an Availability Zone ID, not a region. The parent region for that AZ is us-east-1."_s },
        { "zone without a parent",
            0,
            u"abc9-az1"_s,
            u"photos"_s,
            u"\"abc9-az1\" looks like an AWS Availability Zone ID, not a region. Find the parent region for this AZ "
            "in AWS docs (it's the part the AZ name starts with)."_s
                + examples,
            u"\"abc9-az1\" is an Availability Zone ID, not a region. Find the parent region for this AZ in AWS "
            "docs."_s },
        { "express bucket",
            0,
            u"us-east-1"_s,
            u"logs--use1-az4--x-s3"_s,
            express.arg(u"logs--use1-az4--x-s3"_s),
            expressEdit.arg(u"logs--use1-az4--x-s3"_s) },
        { "express bucket in capitals, other preset",
            5,
            u"us-east-1"_s,
            u"LOGS--USE1-AZ4--X-S3"_s,
            express.arg(u"LOGS--USE1-AZ4--X-S3"_s),
            expressEdit.arg(u"LOGS--USE1-AZ4--X-S3"_s) },
    };
    for (const bool editing : { false, true }) {
        for (const Check &check : checks) {
            SCOPED_TRACE(std::string(check.what) + (editing ? " (edit)" : " (create)"));
            // A new form for each row, so that a message left by the row before cannot pass for
            // this one's.
            S3AddForm &form = editing ? openEditing(u"edited"_s) : open();
            fill(form, check.preset, check.bucket);
            // After fill(), because choosing the preset there can put its own region in the field.
            form.setRegion(check.region);
            // Opening an account for editing has already run config dumps. They are dropped here
            // so that the check below can demand no run at all, not even a read.
            m_home.forgetRuns();
            saveAndWait(form);
            EXPECT_EQ(form.errorMessage(), editing ? check.editText : check.createText);
            EXPECT_TRUE(form.findChild<QWidget *>(u"errorNotice"_s)->isVisible());
            EXPECT_TRUE(m_home.runs().isEmpty()) << m_home.runs().join(u"\n"_s).toStdString();
            EXPECT_TRUE(m_completions.isEmpty());
            // The trimming is for the check alone; the field keeps what was typed, with its
            // blanks.
            EXPECT_EQ(form.region(), check.region);
            EXPECT_EQ(m_home.configBytes(), config);
            EXPECT_FALSE(m_home.vault().contains(u"remote.Work files"_s));
        }
    }
    // Not caught: a region, two digits after "az", a bucket going on after the suffix.
    EXPECT_EQ(S3AddForm::regionProblem(u"AWS"_s, u"us-east-1"_s, false), std::nullopt);
    EXPECT_EQ(S3AddForm::regionProblem(u"AWS"_s, u"use1-az12"_s, false), std::nullopt);
    // The id refused for `AWS` passes for `Wasabi`: the provider in the first argument decides
    // whether a region is looked at.
    EXPECT_EQ(S3AddForm::regionProblem(u"Wasabi"_s, u"use1-az4"_s, false), std::nullopt);
    EXPECT_EQ(S3AddForm::bucketProblem(u"logs--use1-az4--x-s3-old"_s, false), std::nullopt);
}

// One account per preset, through the saver, as rclone, the vault and the metadata store keep it.
TEST_F(S3AddFormTest, EachPresetCreatesItsAccount)
{
    for (int preset = 0; preset < S3Provider::all().size(); ++preset) {
        const S3Provider &chosen = S3Provider::all()[preset];
        SCOPED_TRACE(chosen.title.toStdString());
        // The number keeps the names apart, since all the accounts share one home and a name
        // already taken is refused. The blanks and the line break must be gone in what is saved:
        // `acct 3` for preset 3.
        m_name = u"  acct %1\n"_s.arg(preset);
        const QString name = m_name.trimmed();
        S3AddForm &form = open();
        fill(form, preset, u" bucket-%1 "_s.arg(preset));
        // Path style on where the preset leaves it off, to see it sent.
        if (preset == 1)
            form.setForcePathStyle(true);
        // While the saver runs, neither button can be pressed.
        auto *save = form.findChild<QPushButton *>(u"saveButton"_s);
        // Clicked here and not through saveAndWait(), because the state between the click and the
        // end of the save is what the next lines look at.
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_TRUE(form.isSaving());
        EXPECT_FALSE(save->isEnabled());
        EXPECT_EQ(save->text(), u"Saving…"_s);
        EXPECT_FALSE(form.findChild<QPushButton *>(u"cancelButton"_s)->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.isSaving(); }, kS3AddFormWaitMs));
        EXPECT_EQ(save->text(), u"Save account"_s);
        ASSERT_EQ(form.errorMessage(), std::nullopt);
        EXPECT_EQ(m_completions, QList<bool> { true });

        const nlohmann::json account = m_home.dump()[name.toStdString()];
        // The whole object is compared, so a setting too many fails as well as one missing. For
        // preset 0 the account holds just these five and the region.
        nlohmann::json expected = {
            { "type", "s3" },
            { "provider", chosen.id.toStdString() },
            { "access_key_id", "AKIAEXAMPLE1" },
            { "secret_access_key", kSecret.toStdString() },
            { "no_check_bucket", "true" },
        };
        // A preset without a region of its own keeps the one in the field.
        expected["region"] = chosen.defaultRegion.value_or(u"us-east-1"_s).toStdString();
        if (chosen.needsEndpoint)
            expected["endpoint"] = "http://127.0.0.1:9000";
        // True for each preset but the first: 2 to 6 have path style by default, and 1 had it
        // switched on above. Where it is off, a new account gets no such setting, rather than
        // `false`.
        if (chosen.usesPathStyleByDefault() || preset == 1)
            expected["force_path_style"] = "true";
        EXPECT_EQ(account, expected);
        // The vault entry holds the two credentials and nothing else; region, endpoint and bucket
        // stay out of it.
        EXPECT_EQ(m_home.vault().value(u"remote."_s + name),
            (QMap<QString, QString> {
                { u"access_key_id"_s, u"AKIAEXAMPLE1"_s }, { u"secret_access_key"_s, kSecret } }));
        const RemoteMetadataRecord record = RemoteMetadata::shared().records().value(name);
        // A lookup that finds nothing gives a default record, so comparing the name also proves
        // that the record exists.
        EXPECT_EQ(record.remoteName, name);
        EXPECT_EQ(record.displayName, name);
        EXPECT_TRUE(record.acknowledgedWarnings.isEmpty());
        // The bucket is not among the rclone settings compared above. The metadata store is where
        // it is kept, trimmed.
        EXPECT_EQ(record.defaultBucket, u"bucket-%1"_s.arg(preset));
    }
}

// An endpoint left from another preset is still sent; a zone id passes for other services.
TEST_F(S3AddFormTest, LeftOversAreSentAsTheyStand)
{
    S3AddForm &form = open();
    fill(form, 5);
    // Going back to AWS hides the endpoint row but leaves its text, and the save sends it although
    // it cannot be seen.
    form.setProviderIndex(0);
    EXPECT_FALSE(form.findChild<QWidget *>(u"endpointRow"_s)->isVisible());
    form.setRegion(QString());
    saveAndWait(form);
    ASSERT_EQ(form.errorMessage(), std::nullopt);
    EXPECT_EQ(setting(u"Work files"_s, "endpoint"), "http://127.0.0.1:9000");
    EXPECT_EQ(setting(u"Work files"_s, "region"), "<absent>");

    // Set before the next form opens. From that open() on, the first form is gone, and `form` with
    // it.
    m_name = u"wasabi"_s;
    S3AddForm &other = open();
    fill(other, 3);
    other.setRegion(u" use1-az4 "_s);
    saveAndWait(other);
    ASSERT_EQ(other.errorMessage(), std::nullopt);
    EXPECT_EQ(setting(u"wasabi"_s, "region"), "use1-az4");

    // The saver's refusal is shown as it words it; the fields stay.
    S3AddForm &again = open();
    // The name is still `wasabi`, which the save before has taken, so this one is refused.
    fill(again, 3);
    saveAndWait(again);
    EXPECT_EQ(again.errorMessage(), u"An account named “wasabi” already exists. Choose another nickname."_s);
    EXPECT_EQ(again.bucket(), u"photos"_s);
    EXPECT_TRUE(m_completions.isEmpty());
}

TEST_F(S3AddFormTest, EditingReadsTheAccountBackAndWritesEachSettingInOrder)
{
    // The region and the path style differ from what the Wasabi preset would fill in, which is
    // `us-east-1` and on. Values read back from the account can therefore not be mistaken for the
    // preset's.
    plantAccount(u"edited"_s,
        { u"provider"_s,
            u"Wasabi"_s,
            u"access_key_id"_s,
            u"AKIAOLD"_s,
            u"secret_access_key"_s,
            kSecret,
            u"region"_s,
            u"eu-central-1"_s,
            u"endpoint"_s,
            u"http://127.0.0.1:9000"_s,
            u"force_path_style"_s,
            u"false"_s });
    // rclone's account has no place for the bucket here, so it is stored on its own before the
    // form reads it.
    S3AddForm::storeDefaultBucket(u"edited"_s, u"old-bucket"_s);
    // Opened without openEditing(), which would wait for the reads; the state before they end is
    // checked first.
    S3AddForm &form = open(Remote { u"edited"_s, u"s3"_s });
    // Save stays off until every read has ended.
    EXPECT_FALSE(form.existingLoaded());
    EXPECT_FALSE(saveEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&form] { return form.existingLoaded(); }, kS3AddFormWaitMs));
    EXPECT_EQ(form.providerIndex(), 3);
    EXPECT_EQ(form.accessKeyID(), u"AKIAOLD"_s);
    EXPECT_EQ(form.region(), u"eu-central-1"_s);
    EXPECT_EQ(form.endpoint(), u"http://127.0.0.1:9000"_s);
    // The account's own path style wins over the preset's.
    EXPECT_FALSE(form.forcePathStyle());
    EXPECT_EQ(form.bucket(), u"old-bucket"_s);
    EXPECT_TRUE(form.existingSecretLoaded());
    EXPECT_EQ(form.secretAccessKey(), kSecret);
    EXPECT_TRUE(form.findChild<QLabel *>(u"existingSecretNote"_s)->isVisible());
    EXPECT_FALSE(form.findChild<PasswordStrengthMeterView *>()->isVisible());
    EXPECT_TRUE(saveEnabled());
    // Nothing was revealed: rclone keeps an S3 secret as typed.
    for (const QString &run : m_home.runs())
        EXPECT_TRUE(run.startsWith(u"config | dump"_s)) << run.toStdString();

    // The region update fails: what came before it stays, nothing after it is tried.
    form.setProviderIndex(0);
    form.setAccessKeyID(u"AKIANEW"_s);
    // Has to come after the change of preset, which puts `us-east-1` in the field.
    form.setRegion(u"us-west-2"_s);
    form.setEndpoint(QString());
    form.setBucket(u"new-bucket"_s);
    // The callback appends to this list by reference, so the list is declared before the observer
    // and outlives it.
    QList<BusNotification> posted;
    QObject observer;
    AppBus::shared().observe(u"Velmora.remoteBucketChanged"_s, &observer, [&posted](const BusNotification &notice) {
        posted.append(notice);
    });
    m_home.forgetRuns();
    // The third change is the one to fail. Provider and access key go first and stay written; the
    // region is third, so it keeps `eu-central-1` and the endpoint after it is not reached.
    m_home.failServerStart(3);
    saveAndWait(form);
    EXPECT_EQ(form.errorMessage(), u"Couldn't update region: refused by the test"_s);
    EXPECT_EQ(setting(u"edited"_s, "provider"), "AWS");
    EXPECT_EQ(setting(u"edited"_s, "access_key_id"), "AKIANEW");
    EXPECT_EQ(setting(u"edited"_s, "region"), "eu-central-1");
    EXPECT_EQ(setting(u"edited"_s, "endpoint"), "http://127.0.0.1:9000");
    // Three runs: the two that worked and the refused one.
    EXPECT_EQ(rcloneChanges().size(), 3) << rcloneChanges().join(u"\n"_s).toStdString();
    // The bucket is stored and announced only after the rclone updates have gone through, so a
    // failure among them leaves the old one and posts nothing.
    EXPECT_EQ(RemoteMetadata::shared().defaultBucket(u"edited"_s), u"old-bucket"_s);
    EXPECT_EQ(posted.count(), 0);
    EXPECT_TRUE(m_completions.isEmpty());

    // Again, all through: an empty endpoint clears it, the stored secret is not written.
    QFile::remove(m_home.cloud.file(u"fail-server"_s));
    m_home.forgetRuns();
    saveAndWait(form);
    EXPECT_EQ(form.errorMessage(), std::nullopt);
    EXPECT_EQ(m_completions, QList<bool> { true });
    // The walk starts over from the first setting: provider, access key, region, endpoint, path
    // style and no_check_bucket make six. A seventh would be the secret, which was not touched.
    EXPECT_EQ(rcloneChanges().size(), 6) << rcloneChanges().join(u"\n"_s).toStdString();
    EXPECT_EQ(setting(u"edited"_s, "region"), "us-west-2");
    EXPECT_EQ(setting(u"edited"_s, "endpoint"), "");
    // Written out as `false`, where a new account with the same preset would leave the setting
    // away.
    EXPECT_EQ(setting(u"edited"_s, "force_path_style"), "false");
    EXPECT_EQ(setting(u"edited"_s, "no_check_bucket"), "true");
    EXPECT_EQ(setting(u"edited"_s, "secret_access_key"), kSecret.toStdString());
    EXPECT_EQ(RemoteMetadata::shared().defaultBucket(u"edited"_s), u"new-bucket"_s);
    ASSERT_EQ(posted.count(), 1);
    const BusNotification notice = posted.at(0);
    EXPECT_EQ(notice.name, u"Velmora.remoteBucketChanged"_s);
    EXPECT_EQ(notice.userInfo.value(u"remoteName"_s).toString(), u"edited"_s);
    EXPECT_EQ(notice.userInfo.value(u"newBucket"_s).toString(), u"new-bucket"_s);

    // The same bucket again: no notice.
    saveAndWait(form);
    EXPECT_EQ(form.errorMessage(), std::nullopt);
    EXPECT_EQ(posted.count(), 1);

    // Without rclone the first update names itself.
    m_home.hideRclone();
    // A bucket that differs from the stored one, so a save that went on in spite of the failure
    // would show as a new value and a second notice.
    form.setBucket(u"third-bucket"_s);
    saveAndWait(form);
    EXPECT_EQ(form.errorMessage(), u"Couldn't update provider: "_s + PlatformTexts::rcloneInstallText());
    EXPECT_EQ(RemoteMetadata::shared().defaultBucket(u"edited"_s), u"new-bucket"_s);
    EXPECT_EQ(posted.count(), 1);
}

TEST_F(S3AddFormTest, TheFirstKeystrokeInTheSecretEndsTheStoredOne)
{
    // `Ceph` is a provider that none of the presets has as its id.
    plantAccount(
        u"edited"_s, { u"provider"_s, u"Ceph"_s, u"access_key_id"_s, u"AKIAOLD"_s, u"secret_access_key"_s, kSecret });
    S3AddForm &form = openEditing(u"edited"_s);
    form.setBucket(u"b"_s);
    // An unknown provider leaves Amazon Web Services chosen.
    EXPECT_EQ(form.providerIndex(), 0);
    EXPECT_TRUE(form.existingSecretLoaded());
    auto *secret = form.findChild<QLineEdit *>(u"secretField"_s);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    secret->setFocus();
    // Puts the cursor behind the last character with nothing selected, so the key adds to the
    // loaded secret and does not replace it.
    secret->end(false);
    QTest::keyClick(secret, Qt::Key_X);
    EXPECT_FALSE(form.existingSecretLoaded());
    EXPECT_FALSE(form.findChild<QLabel *>(u"existingSecretNote"_s)->isVisible());
    EXPECT_TRUE(form.findChild<PasswordStrengthMeterView *>()->isVisible());
    EXPECT_EQ(form.secretAccessKey(), kSecret + u"x"_s);
    // Now the secret counts: too weak a one disables Save, a cleared one keeps the stored.
    form.setSecretAccessKey(u"weak"_s);
    EXPECT_FALSE(form.canSave());
    secret->selectAll();
    QTest::keyClick(secret, Qt::Key_Backspace);
    EXPECT_TRUE(form.secretAccessKey().isEmpty());
    // An empty secret is accepted here because there is a stored one to keep; in a new form it
    // holds Save back.
    EXPECT_TRUE(form.canSave());
    m_home.forgetRuns();
    saveAndWait(form);
    EXPECT_EQ(form.errorMessage(), std::nullopt);
    EXPECT_EQ(rcloneChanges().size(), 6);
    // The save writes the provider of the chosen preset, so `Ceph` is replaced although nobody
    // touched the picker.
    EXPECT_EQ(setting(u"edited"_s, "provider"), "AWS");
    EXPECT_EQ(setting(u"edited"_s, "secret_access_key"), kSecret.toStdString());

    // A new secret typed in is written last.
    form.setSecretAccessKey(kSecret + u"-2"_s);
    m_home.forgetRuns();
    saveAndWait(form);
    // The six updates of the save before, and the secret as the seventh.
    EXPECT_EQ(rcloneChanges().size(), 7);
    EXPECT_EQ(setting(u"edited"_s, "secret_access_key"), (kSecret + u"-2"_s).toStdString());
}

TEST_F(S3AddFormTest, CancelWritesNothingAndTheSecretStaysOffEveryCommandLine)
{
    S3AddForm &form = open();
    fill(form, 0);
    QTest::mouseClick(form.findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
    EXPECT_EQ(m_completions, QList<bool> { false });
    // Opening a new form and filling it in runs no rclone either; only editing reads.
    EXPECT_TRUE(m_home.runs().isEmpty());

    // The time makes the text unique, so a match on some command line can only come from this
    // test.
    const QString secret = u"Zq8!form-secret-%1"_s.arg(QDateTime::currentMSecsSinceEpoch());
    // Started before the first form and stopped after the second save, so it watches both the
    // creating and the changing of a secret.
    CommandLineSampler sampler(secret.toUtf8());
    S3AddForm &creating = open();
    fill(creating, 0);
    creating.setSecretAccessKey(secret);
    saveAndWait(creating);
    ASSERT_EQ(creating.errorMessage(), std::nullopt);
    S3AddForm &editing = openEditing(u"Work files"_s);
    // Holds the first secret whole with one character added, so the text the sampler looks for
    // covers both.
    editing.setSecretAccessKey(secret + u"2"_s);
    saveAndWait(editing);
    ASSERT_EQ(editing.errorMessage(), std::nullopt);
    const QStringList seen = sampler.stop();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u", "_s).toStdString();
    for (const QString &run : m_home.runs())
        EXPECT_FALSE(run.contains(u"form-secret"_s)) << run.toStdString();
}

} // namespace
