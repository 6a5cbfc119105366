// What another client's request for our selections asks for, whether Qt answers it, and who
// asked: the request filter's judgement of a SelectionRequest, made as Qt 6's xcb clipboard
// (QXcbClipboard::handleSelectionRequest, QXcbMime) decides it.
#include "core/diagnosticlog.h"
#include "core/text.h"
#include "platform/qtclipboard/x11requestfilterimpl.h"
#include "platform/xclientid.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>

#include <xcb/res.h>

#include <algorithm>
#include <cstring>

namespace tavren {
namespace {

QClipboard::Mode modeOf(ClipboardSelection selection) {
    return selection == ClipboardSelection::primary ? QClipboard::Selection : QClipboard::Clipboard;
}

// Qt offers an image it holds in every format its image writers know, named "image/<format>".
bool offersImageAs(const QString& format) {
    const auto formats = QImageWriter::supportedImageFormats();
    return std::any_of(formats.begin(), formats.end(), [&](const QByteArray& name) {
        return format == QLatin1String("image/") + QString::fromLatin1(name.toLower());
    });
}

// Whether Qt has `format` in `data` (QInternalMimeData::hasFormatHelper).
bool holdsFormat(const QMimeData& data, const QString& format) {
    if (data.hasFormat(format))
        return true;
    if (format == QLatin1String("application/x-qt-image")) {
        const auto formats = QImageWriter::supportedImageFormats();
        return std::any_of(formats.begin(), formats.end(), [&](const QByteArray& name) {
            return data.hasFormat(QLatin1String("image/") + QString::fromLatin1(name.toLower()));
        });
    }
    return format.startsWith(QLatin1String("image/")) && data.hasImage() && offersImageAs(format);
}

} // namespace

bool X11RequestFilter::Impl::selectionRequest(xcb_selection_request_event_t& request, bool sent) {
    const std::optional<std::uint64_t> client =
        request.requestor != XCB_NONE ? std::optional(xClientOf(request.requestor, resourceMask))
                                      : std::nullopt;
    bound(request.time, "SelectionRequest", client);
    const auto selection = selectionOf(request.selection);
    if (!selection) {
        qtTakes(request.time);
        return false;
    }
    std::optional<MultipleTargets> multiple;
    if (request.target == atoms.multiple)
        multiple = multipleTargets(request);
    if (multiple && multiple->pairs > kMaxMultiplePairs) {
        // Qt would look up every target's name, one round trip and one warning each.
        refuse(request);
        DiagnosticLog::app().notice(
            concat("selection request refused reason=tooManyTargets pairs=", multiple->pairs));
        if (observer)
            report(request, *selection, kindOf(*multiple), false, sent);
        return true;
    }
    if (observer) {
        const SelectionRequestKind kind = multiple ? kindOf(*multiple) : kindOf(request.target);
        report(request, *selection, kind,
               answered(request, *selection, multiple ? &*multiple : nullptr, kind), sent);
    }
    qtTakes(request.time);
    return false;
}

// Read as Qt reads it to answer, though only as far as the limit: its name says how long it is.
X11RequestFilter::Impl::MultipleTargets
X11RequestFilter::Impl::multipleTargets(const xcb_selection_request_event_t& request) const {
    MultipleTargets multiple;
    if (request.property == XCB_NONE)
        return multiple;
    // An error (the requestor's window is gone) is ours to take, not the event queue's.
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, request.requestor, request.property,
                         XCB_GET_PROPERTY_TYPE_ANY, 0,
                         static_cast<std::uint32_t>(2 * (kMaxMultiplePairs + 1))),
        &error));
    std::free(error);
    if (!reply || reply->type == XCB_NONE || reply->format != 32)
        return multiple;
    multiple.readable = true;
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
    multiple.pairs = (count + reply->bytes_after / 4) / 2;
    const auto* atomsNamed = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    for (std::size_t i = 0; i + 1 < count; i += 2)
        multiple.named.push_back({atomsNamed[i], atomsNamed[i + 1]});
    return multiple;
}

SelectionRequestKind X11RequestFilter::Impl::kindOf(xcb_atom_t target) const {
    if (target == XCB_ATOM_STRING || target == atoms.utf8 || target == atoms.text ||
        target == atoms.plainText || target == atoms.plainTextUtf8)
        return SelectionRequestKind::text;
    if (target == atoms.targets || target == atoms.timestamp)
        return SelectionRequestKind::formats;
    return SelectionRequestKind::other;
}

// The text among the targets is what is asked for.
SelectionRequestKind X11RequestFilter::Impl::kindOf(const MultipleTargets& multiple) const {
    auto kind = SelectionRequestKind::other;
    for (const auto& [target, property] : multiple.named) {
        const auto named = kindOf(target);
        if (named == SelectionRequestKind::text)
            return named;
        if (named == SelectionRequestKind::formats)
            kind = named;
    }
    return kind;
}

bool X11RequestFilter::Impl::answered(const xcb_selection_request_event_t& request,
                                      ClipboardSelection selection, const MultipleTargets* multiple,
                                      SelectionRequestKind kind) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Qt's own record: it answers until it has handled the SelectionClear of a new owner.
    const bool held = selection == ClipboardSelection::primary ? clipboard->ownsSelection()
                                                               : clipboard->ownsClipboard();
    if (!held)
        return false;
    // Qt compares the times as plain numbers; CurrentTime passes.
    const auto& taken = holdings[selection == ClipboardSelection::primary ? 1 : 0].time;
    if (request.time != XCB_CURRENT_TIME && taken && request.time < *taken)
        return false;
    const QMimeData* data = heldData(selection);
    if (!multiple)
        return converts(request.target, data, false);
    if (!multiple->readable)
        return false;
    return std::any_of(multiple->named.begin(), multiple->named.end(), [&](const auto& pair) {
        return pair[1] != XCB_NONE &&
               (kind == SelectionRequestKind::other || kindOf(pair[0]) == kind) &&
               converts(pair[0], data, true);
    });
}

bool X11RequestFilter::Impl::converts(xcb_atom_t target, const QMimeData* data,
                                      bool inMultiple) const {
    if (target == XCB_NONE)
        return false;
    if (target == atoms.targets || target == atoms.timestamp)
        return true;
    if (data == nullptr)
        return true;
    const QString plain = QStringLiteral("text/plain");
    if (target == atoms.utf8 || target == XCB_ATOM_STRING || target == atoms.text) {
        if (!data->hasFormat(plain) && !data->hasFormat(QStringLiteral("text/uri-list")))
            return false;
        // Within a MULTIPLE Qt sends nothing in pieces: what one property change cannot carry
        // is refused.
        return !inMultiple || static_cast<std::size_t>(data->data(plain).size()) <= maxRequestBytes;
    }
    QString format;
    if (target == XCB_ATOM_PIXMAP) {
        format = QStringLiteral("image/ppm");
    } else {
        // A target that is no atom has no name, and Qt converts nothing to it.
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, target), &error));
        std::free(error);
        if (!name)
            return false;
        format = QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                     xcb_get_atom_name_name_length(name.get()));
        if (format == QLatin1String("text/x-moz-url"))
            format = QStringLiteral("text/uri-list");
    }
    if (holdsFormat(*data, format)) {
        return !inMultiple || !data->hasFormat(format) ||
               static_cast<std::size_t>(data->data(format).size()) <= maxRequestBytes;
    }
    if ((target == XCB_ATOM_PIXMAP || target == XCB_ATOM_BITMAP) && data->hasImage())
        return true;
    return format == plain && data->hasFormat(QStringLiteral("text/uri-list"));
}

// Asked of the server first: Qt's own answer for a selection another client took (QClipboard
// reads it from that client then) is not what Qt serves.
const QMimeData* X11RequestFilter::Impl::heldData(ClipboardSelection selection) {
    Holding& holding = holdings[selection == ClipboardSelection::primary ? 1 : 0];
    if (ownsNow(selection) == true)
        holding.data = QGuiApplication::clipboard()->mimeData(modeOf(selection));
    return holding.data.data();
}

void X11RequestFilter::Impl::refuse(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t refusal{};
    refusal.response_type = XCB_SELECTION_NOTIFY;
    refusal.time = request.time;
    refusal.requestor = request.requestor;
    refusal.selection = request.selection;
    refusal.target = request.target;
    refusal.property = XCB_NONE;
    // SendEvent copies 32 bytes.
    char event[32] = {};
    static_assert(sizeof refusal <= sizeof event);
    std::memcpy(event, &refusal, sizeof refusal);
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
    xcb_flush(connection);
}

void X11RequestFilter::Impl::report(const xcb_selection_request_event_t& request,
                                    ClipboardSelection selection, SelectionRequestKind kind,
                                    bool answered, bool sent) {
    SelectionRead read;
    read.selection = selection;
    read.sent = sent;
    if (request.requestor != XCB_NONE) {
        read.client = xClientOf(request.requestor, resourceMask);
        read.process = processOf(request.requestor);
    }
    read.kind = kind;
    read.answered = answered;
    read.marksBefore = marksSeen;
    if (request.time != XCB_CURRENT_TIME) {
        // The marks whose time is not after the cause's: the times only grow.
        std::uint64_t before = markTimesDropped;
        for (const xcb_timestamp_t markTime : markTimes) {
            if (static_cast<std::int32_t>(markTime - request.time) > 0)
                break;
            ++before;
        }
        read.marksBeforeCause = before;
    }
    // A copy: the observer may replace itself while it runs.
    const Clipboard::ReadObserver notify = observer;
    notify(read);
}

// Asked anew each time: the server hands a closed connection's id base to the next client.
std::optional<std::int64_t> X11RequestFilter::Impl::processOf(std::uint64_t resource) const {
    const std::uint32_t client = xClientOf(resource, resourceMask);
    // 0 is the server's own resources, and would ask for every client.
    if (!clientIds || client == 0)
        return std::nullopt;
    const xcb_res_client_id_spec_t spec{client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
        connection, xcb_res_query_client_ids(connection, 1, &spec), &error));
    std::free(error);
    if (!reply)
        return std::nullopt;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
         xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0 ||
            xcb_res_client_id_value_value_length(ids.data) < 1)
            continue;
        return static_cast<std::int64_t>(*xcb_res_client_id_value_value(ids.data));
    }
    return std::nullopt; // a client on another host: the server knows no process
}

} // namespace tavren
