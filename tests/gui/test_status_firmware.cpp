// The firmware update from the status tab: from a file and from the
// clipboard, against a simulated controller that keeps the image it received.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>

#include "app/log_windows.h"
#include "status_page_fixture.h"

namespace statustest {
namespace {

constexpr int kUpdateMs = 60000;

// An image of `size` bytes with a signature at offset 512 (none when empty).
std::string Image(std::size_t size, const std::string& signature) {
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    if (!signature.empty() && size >= 516) image.replace(512, 4, signature);
    return image;
}

std::string FirmwareText(const std::string& image) {
    return "QDx_FW_UUE_v1:\r\n" + QByteArray::fromStdString(image).toBase64(QByteArray::Base64Encoding).toStdString();
}

class StatusFirmware : public StatusFixture {
protected:
    QString WriteImage(const QString& name, const std::string& image) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image.data(), static_cast<qint64>(image.size()));
        return path;
    }
    void ChooseFile(const QString& path) { dialogs_->AnswerOpenFile(app::TFileChoice{path, 0}); }
    // Records every progress step the tab shows: the label with the bar's value.
    void RecordProgress() {
        QObject::connect(Page().ProgressBar_FW, &QProgressBar::valueChanged, [this](int value) {
            if (value > 0) progress_ << Page().Label_IsNewMessages->text();
        });
    }
    bool UpdateEnds() {
        return WaitUntil([&] { return !Page().FirmwareUpdating(); }, kUpdateMs) && Idle();
    }
    std::vector<TWire> FirmwareWire() {
        std::vector<TWire> out;
        const int first = Req("fw_prepare").code, last = Req("fw_update").code;
        for (const TWire& w : Wire())
            if (w.code >= first && w.code <= last) out.push_back(w);
        return out;
    }
    QString MessagesText() {
        auto* log = Form().FormErrors()->findChild<QPlainTextEdit*>(QStringLiteral("FErrLog"));
        return log ? log->toPlainText() : QString();
    }

    QStringList progress_;
};

// The blocks of an image as the controller must receive them.
std::vector<TWire> Blocks(const std::string& image) {
    std::vector<TWire> out;
    for (std::size_t at = 0; at < image.size(); at += 32) {
        TWire w = Req("fw_write");
        w.payload.push_back(static_cast<char>(at & 0xFF));
        w.payload.push_back(static_cast<char>((at >> 8) & 0xFF));
        w.payload += image.substr(at, 32);
        out.push_back(w);
    }
    return out;
}

TEST_F(StatusFirmware, FromAFileInBlocksThenUpdate) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    const QString build = Page().Panel_FW->text();
    const std::string image = Image(1000, "QD_3");
    ChooseFile(WriteImage(QStringLiteral("vi8.bin"), image));
    RecordProgress();
    Quiet();
    Page().Panel_FWDblClick();
    EXPECT_TRUE(Page().ProgressBar_FW->isVisibleTo(&Page()));
    ASSERT_TRUE(UpdateEnds());

    std::vector<TWire> expected{Req("fw_prepare")};
    for (const TWire& w : Blocks(image)) expected.push_back(w);
    expected.push_back(Req("fw_update", {0}));
    EXPECT_EQ(Wire(), expected);
    ASSERT_EQ(progress_.size(), 31);
    EXPECT_EQ(progress_.front(), QStringLiteral(" Загружено 64 (1000)"));
    EXPECT_EQ(progress_.back(), QStringLiteral(" Загружено 1000 (1000)"));
    EXPECT_EQ(Page().Label_IsNewMessages->text(), QStringLiteral("Обновление запущено ..."));
    EXPECT_EQ(Text("Label_Status1"), QStringLiteral("Обновление запущено ..."));
    EXPECT_FALSE(Page().ProgressBar_FW->isVisibleTo(&Page()));
    std::string received;
    OnSim([&](TSimController& c) { received = c.FirmwareImage(); });
    EXPECT_EQ(received, image);

    // The dialog asked for firmware files; the next one opens in the same folder.
    const auto asked = dialogs_->Asked(app::TDialogKind::OpenFile);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].file.filters, QStringList{QStringLiteral("Файлы прошивок (*.bin)")});
    EXPECT_EQ(asked[0].file.defaultSuffix, QStringLiteral("bin"));
    EXPECT_EQ(asked[0].file.caption, QStringLiteral("Выбрать файл прошивки"));
    // Polling resumes; the controller restarted with a new build time.
    Form().PollTimer()->start();
    ASSERT_TRUE(WaitUntil([&] { return Page().Panel_FW->text() != build; }, 5000));
    Page().Panel_FWDblClick();  // cancelled
    ASSERT_EQ(dialogs_->Asked(app::TDialogKind::OpenFile).size(), 2u);
    EXPECT_EQ(dialogs_->Asked(app::TDialogKind::OpenFile)[1].file.directory, dir_.path());
}

TEST_F(StatusFirmware, SurvivesLostAnswers) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    const std::string image = Image(1000, "QD_3");
    ChooseFile(WriteImage(QStringLiteral("vi8.bin"), image));
    Quiet();
    sim_.Run([](qd::sim::TSimServer& s) {
        qd::sim::TFaults f;
        f.drop = 0.2;
        f.seed = 5;
        s.Bus().SetFaults(f);
    });
    Page().Panel_FWDblClick();
    Form().PollTimer()->start();  // the poll runs on, and must send nothing during the update
    ASSERT_TRUE(UpdateEnds());
    EXPECT_EQ(Page().Label_IsNewMessages->text(), QStringLiteral("Обновление запущено ..."));
    const std::vector<TWire> wire = Wire();
    const auto update = std::find(wire.begin(), wire.end(), Req("fw_update", {0}));
    ASSERT_NE(update, wire.end());
    for (auto it = wire.begin(); it != update; ++it)
        EXPECT_TRUE(it->code == Req("fw_prepare").code || it->code == Req("fw_write").code) << it->code;
    std::string received;
    OnSim([&](TSimController& c) { received = c.FirmwareImage(); });
    EXPECT_EQ(received, image);
}

// Refusals: a box (or nothing) and not a byte on the wire.
struct TRefusal {
    const char* what;
    std::string image;  // written to the file; "-" for no file
    bool cancel;
    const char* box;    // the error box, empty for none
};
void PrintTo(const TRefusal& r, std::ostream* os) { *os << r.what; }

class FirmwareRefusal : public StatusFirmware, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(FirmwareRefusal, NothingReachesTheController) {
    const TRefusal& r = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    const QString path = dir_.filePath(QStringLiteral("fw.bin"));
    if (r.image != "-") WriteImage(QStringLiteral("fw.bin"), r.image);
    if (r.cancel) dialogs_->AnswerOpenFile(std::nullopt);
    else ChooseFile(path);
    const std::size_t boxes = boxes_.size();
    EXPECT_TRUE(Act([&] { Page().Panel_FWDblClick(); }).empty());
    EXPECT_FALSE(Page().FirmwareUpdating());
    if (*r.box == 0) {
        EXPECT_EQ(boxes_.size(), boxes);
    } else {
        ASSERT_EQ(boxes_.size(), boxes + 1);
        EXPECT_EQ(boxes_.back(), std::make_pair(QStringLiteral("Ошибка"), QString::fromUtf8(r.box)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareRefusal,
    ::testing::Values(TRefusal{"another family", Image(1000, "QD_2"), false, "Сигнатура не совпадает с типом контроллера"},
                      TRefusal{"no signature", Image(1000, ""), false, "Отсутствует сигнатура QD_2/4/6/8"},
                      TRefusal{"short file", Image(514, ""), false, "Отсутствует сигнатура QD_2/4/6/8"},
                      TRefusal{"missing file", "-", false, "Файл не существует"},
                      TRefusal{"cancelled", Image(1000, "QD_3"), true, ""},
                      TRefusal{"empty file", "", false, "Отсутствует сигнатура QD_2/4/6/8"},
                      TRefusal{"65537 bytes", Image(65537, "QD_3"), false, "Образ прошивки больше 64 КБ: 65537 байт"}));

TEST_F(StatusFirmware, RefusedWithoutADialogOrAChannel) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    const QString path = WriteImage(QStringLiteral("vi8.bin"), Image(1000, "QD_3"));

    // A second double click while an update runs is ignored.
    ChooseFile(path);
    ChooseFile(path);
    Quiet();
    Page().Panel_FWDblClick();
    Page().Panel_FWDblClick();
    Page().Panel_verFWDblClick();
    ASSERT_TRUE(UpdateEnds());
    EXPECT_EQ(dialogs_->Asked(app::TDialogKind::OpenFile).size(), 1u);
    int prepares = 0;
    for (const TWire& w : Wire()) prepares += w.code == Req("fw_prepare").code;
    EXPECT_EQ(prepares, 1);

    // The QD2.43 has no file dialog at all.
    Quiet();
    Form().ApplyModel(qd::kCodeQD243, -1, false);
    Page().Panel_FWDblClick();
    EXPECT_EQ(dialogs_->Asked(app::TDialogKind::OpenFile).size(), 1u);
    Form().ApplyModel(0x3322, -1, false);

    // Disconnected: the reason on status line 1, no flag left behind.
    Form().ChannelPanel()->CB_Connected->setChecked(false);
    ASSERT_FALSE(Form().IsConnected());
    ChooseFile(path);
    Page().Panel_FWDblClick();
    EXPECT_FALSE(Page().FirmwareUpdating());
    EXPECT_EQ(Text("Label_Status0"), QStringLiteral("канал не открыт"));
    EXPECT_TRUE(FirmwareWire().empty());
}

TEST_F(StatusFirmware, FromTheClipboardAndItsFailures) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    QClipboard* clipboard = QGuiApplication::clipboard();

    clipboard->setText(QStringLiteral("not a firmware"));
    EXPECT_TRUE(Act([&] { Page().Panel_verFWDblClick(); }).empty());
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back(), std::make_pair(QStringLiteral("Информация"), QStringLiteral("Нет прошивки в буфере обмена")));

    // A firmware text without bytes: the search log names it, and nothing is sent.
    clipboard->setText(QStringLiteral("QDx_FW_UUE_v1:\r\n"));
    EXPECT_TRUE(Act([&] { Page().Panel_verFWDblClick(); }).empty());
    EXPECT_EQ(boxes_.back(), std::make_pair(QStringLiteral("Ошибка"), QStringLiteral("Пустой файл \"текст прошивки\"")));
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Пустой файл \"QDx_FW_UUE_v1:")));

    // The decoded image is checked against the model as a file is: a QD6
    // image or one without a signature is refused and nothing is sent.
    const std::pair<std::string, QString> refused[] = {
        {FirmwareText(Image(1000, "QD_6")), QStringLiteral("Сигнатура не совпадает с типом контроллера")},
        {FirmwareText(Image(1000, "")), QStringLiteral("Отсутствует сигнатура QD_2/4/6/8")},
    };
    for (const auto& [text, box] : refused) {
        clipboard->setText(QString::fromStdString(text));
        EXPECT_TRUE(Act([&] { Page().Panel_verFWDblClick(); }).empty());
        EXPECT_EQ(boxes_.back(), std::make_pair(QStringLiteral("Ошибка"), box));
    }
    // A copy cut short inside its last group: refused, not sent 999 of 1000 bytes.
    std::string cut = FirmwareText(Image(1000, "QD_3"));
    while (!cut.empty() && (cut.back() == '\n' || cut.back() == '\r' || cut.back() == '=')) cut.pop_back();
    cut.pop_back();
    clipboard->setText(QString::fromStdString(cut));
    EXPECT_TRUE(Act([&] { Page().Panel_verFWDblClick(); }).empty());
    EXPECT_EQ(boxes_.back().second, QStringLiteral("текст прошивки неполный (последняя группа обрезана)"));

    // A NACK to the block at offset 320 stops the transfer there.
    clipboard->setText(QString::fromStdString(FirmwareText(Image(1000, "QD_3"))));
    OnSim([](TSimController& c) { c.SetFirmwareFault(5, 320); });
    Quiet();
    Page().Panel_verFWDblClick();
    ASSERT_TRUE(UpdateEnds());
    EXPECT_EQ(Page().Label_IsNewMessages->text().left(5), QStringLiteral("NACK5"));
    const std::vector<TWire> sent = FirmwareWire();
    ASSERT_EQ(sent.size(), 1u + 11u);  // prepare and blocks 0..320
    EXPECT_EQ(sent.back().payload.substr(0, 2), std::string("\x40\x01", 2));
    OnSim([](TSimController& c) { c.SetFirmwareFault(0, -1); });

    // A 64 KiB image reports full counts.
    clipboard->setText(QString::fromStdString(FirmwareText(Image(65536, "QD_3"))));
    RecordProgress();
    Quiet();
    Page().Panel_verFWDblClick();
    ASSERT_TRUE(UpdateEnds());
    ASSERT_FALSE(progress_.isEmpty());
    EXPECT_EQ(progress_.back(), QStringLiteral(" Загружено 65536 (65536)"));
    EXPECT_EQ(Page().Label_IsNewMessages->text(), QStringLiteral("Обновление запущено ..."));

    // A silent controller: the time-out ends it, and polling resumes.
    sim_.Run([](qd::sim::TSimServer& s) {
        qd::sim::TFaults f;
        f.silent = true;
        s.Bus().SetFaults(f);
    });
    Quiet();
    Page().Panel_verFWDblClick();
    ASSERT_TRUE(UpdateEnds());
    EXPECT_EQ(Page().Label_IsNewMessages->text(), QStringLiteral("Таймаут при ожидании ответа"));
    // Polling resumes once the controller answers again.
    sim_.Run([](qd::sim::TSimServer& s) { s.Bus().SetFaults({}); });
    Quiet();
    Form().PollTimer()->start();
    EXPECT_TRUE(WaitUntil([&] { return !Wire().empty() && Wire().front() == Req("get_time"); }));
}

// No image signature fits the alarm-only model (family 0): a firmware text is
// refused before anything is sent, as a file is.
TEST_F(StatusFirmware, TheAlarmModelTakesNoImage) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::AlarmOnly, 1), "0001"));
    for (const char* signature : {"QD_2", "QD_3", "QD_4", "QD_6"}) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(FirmwareText(Image(1000, signature))));
        EXPECT_TRUE(Act([&] { Page().Panel_verFWDblClick(); }).empty()) << signature;
        ASSERT_FALSE(boxes_.empty());
        EXPECT_EQ(boxes_.back().second, QStringLiteral("Сигнатура не совпадает с типом контроллера")) << signature;
    }
    EXPECT_FALSE(Page().FirmwareUpdating());
    EXPECT_TRUE(FirmwareWire().empty());
}

TEST_F(StatusFirmware, LeavingTheTabStopsTheUpload) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    ChooseFile(WriteImage(QStringLiteral("big.bin"), Image(20000, "QD_3")));
    Quiet();
    Page().Panel_FWDblClick();
    ASSERT_TRUE(WaitUntil([&] { return FirmwareWire().size() > 5; }));
    Form().ShowTab(app::tabEvents);
    EXPECT_FALSE(Page().FirmwareUpdating());
    const std::size_t sent = FirmwareWire().size();
    guitest::RunEventsFor(300);
    const std::vector<TWire> after = FirmwareWire();
    EXPECT_LE(after.size(), sent + 1) << "at most the block in flight";
    EXPECT_NE(after.back().code, Req("fw_update").code);
    EXPECT_TRUE(WaitUntil([&] {
        return MessagesText().contains(QStringLiteral("Обновление микропрограммы прервано (переход на другую вкладку)"));
    }));
}

}  // namespace
}  // namespace statustest
