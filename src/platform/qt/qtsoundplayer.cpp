#include "platform/qt/qtsoundplayer.h"

#include <QApplication>
#include <QSoundEffect>
#include <QUrl>

#include <cstdint>
#include <fstream>

namespace tavren {

namespace {

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

QtSoundPlayer::QtSoundPlayer() = default;
QtSoundPlayer::~QtSoundPlayer() = default;

std::optional<double> QtSoundPlayer::wavDuration(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) ||
        std::string_view(reinterpret_cast<char*>(riff), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<char*>(riff) + 8, 4) != "WAVE")
        return std::nullopt;
    std::uint32_t byteRate = 0;
    // Walk the chunks: fmt gives the byte rate, data its length.
    for (int guard = 0; guard < 64; ++guard) {
        unsigned char header[8];
        if (!in.read(reinterpret_cast<char*>(header), sizeof header))
            return std::nullopt;
        const std::string_view id(reinterpret_cast<char*>(header), 4);
        const std::uint32_t size = le32(header + 4);
        if (id == "fmt ") {
            unsigned char fmt[16];
            if (size < sizeof fmt || !in.read(reinterpret_cast<char*>(fmt), sizeof fmt))
                return std::nullopt;
            byteRate = le32(fmt + 8);
            in.seekg(size - sizeof fmt + (size & 1), std::ios::cur);
        } else if (id == "data") {
            if (byteRate == 0)
                return std::nullopt;
            return double(size) / double(byteRate);
        } else {
            in.seekg(std::streamoff(size) + (size & 1), std::ios::cur);
        }
    }
    return std::nullopt;
}

Result<double> QtSoundPlayer::play(const std::filesystem::path& file, double volume) {
    const std::optional<double> duration = wavDuration(file);
    if (!duration)
        return Error::make("SoundError", "loadFailed", "the sound cannot be loaded");
    auto it = m_effects.find(file);
    if (it == m_effects.end()) {
        auto effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        it = m_effects.emplace(file, std::move(effect)).first;
    }
    QSoundEffect* effect = it->second.get();
    if (effect->status() == QSoundEffect::Error)
        return Error::make("SoundError", "loadFailed", "the sound cannot be decoded");
    stop();
    effect->setVolume(static_cast<float>(volume));
    effect->play(); // a sound still loading starts once loaded
    m_current = effect;
    return *duration;
}

void QtSoundPlayer::stop() {
    if (m_current != nullptr)
        m_current->stop();
    m_current = nullptr;
}

void QtSoundPlayer::beep() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        QApplication::beep();
}

} // namespace tavren
