#include "engine/audio/audioinputdevice.h"

#include "core/l10n.h"
#include "platform/audiobackend.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace tavren {

namespace {

struct ListedDevice {
    AudioInputDevice device;
    bool isBuiltIn = false;
};

std::vector<ListedDevice> listDevices(AudioBackend& backend) {
    auto sources = backend.sources();
    if (!sources)
        return {};
    const std::optional<std::string> defaultName = backend.defaultSourceName();
    std::vector<ListedDevice> devices;
    for (const AudioSourceInfo& source : *sources) {
        if (source.name.empty() || source.channels == 0)
            continue;
        ListedDevice listed;
        listed.device.id = source.name;
        listed.device.audioDeviceID = source.index;
        listed.device.name = source.description.empty()
                                 ? L10n::localizedString(l10nKey("microphone.unknown"))
                                 : source.description;
        listed.device.isSystemDefault = defaultName && *defaultName == source.name;
        listed.isBuiltIn = source.isBuiltIn;
        devices.push_back(std::move(listed));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const ListedDevice& a, const ListedDevice& b) {
                         if (a.device.isSystemDefault != b.device.isSystemDefault)
                             return a.device.isSystemDefault;
                         return collator.compare(QString::fromStdString(a.device.name),
                                                 QString::fromStdString(b.device.name)) < 0;
                     });
    return devices;
}

bool containsCaseInsensitive(const std::string& text, const char* part) {
    return QString::fromStdString(text).contains(QLatin1String(part), Qt::CaseInsensitive);
}

} // namespace

std::vector<AudioInputDevice> AudioInputDeviceCenter::inputDevices() const {
    std::vector<AudioInputDevice> devices;
    for (ListedDevice& listed : listDevices(m_backend))
        devices.push_back(std::move(listed.device));
    return devices;
}

std::optional<AudioInputDevice> AudioInputDeviceCenter::builtInInputDevice() const {
    std::vector<AudioInputDevice> builtIn;
    for (ListedDevice& listed : listDevices(m_backend)) {
        if (listed.isBuiltIn)
            builtIn.push_back(std::move(listed.device));
    }
    if (builtIn.empty())
        return std::nullopt;
    for (const AudioInputDevice& device : builtIn) {
        if (containsCaseInsensitive(device.name, "MacBook") &&
            containsCaseInsensitive(device.name, "Microphone"))
            return device;
    }
    for (const AudioInputDevice& device : builtIn) {
        if (containsCaseInsensitive(device.name, "Microphone"))
            return device;
    }
    return builtIn.front();
}

std::optional<AudioInputDevice> AudioInputDeviceCenter::device(const std::string& id) const {
    for (ListedDevice& listed : listDevices(m_backend)) {
        if (listed.device.id == id)
            return std::move(listed.device);
    }
    return std::nullopt;
}

std::optional<AudioInputDevice> AudioInputDeviceCenter::systemDefaultInputDevice() const {
    for (ListedDevice& listed : listDevices(m_backend)) {
        if (listed.device.isSystemDefault)
            return std::move(listed.device);
    }
    return std::nullopt;
}

} // namespace tavren
