#include "input/HotKey.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <map>

namespace zanfo {

namespace {

struct Live {
    uint32_t keyCode;
    uint32_t modifiers;
    HotKey::Callback callback;
};

// Touched on the main thread only: registrations, replacements and presses all happen there.
struct Table {
    uint32_t nextId = 1;  // ids are never reused within a run; 0 matches nothing
    std::map<uint32_t, Live> live;
    std::unique_ptr<KeyGrab> grab;
    bool grabChosen = false;
};

Table& table()
{
    static Table t;
    return t;
}

KeyGrab* keyGrab()
{
    Table& t = table();
    if (!t.grabChosen) {
        t.grab = makeX11KeyGrab();
        t.grabChosen = true;
    }
    return t.grab.get();
}

}  // namespace

HotKey::HotKey(uint32_t keyCode, uint32_t modifiers, Callback callback)
    : keyCode_(keyCode), modifiers_(modifiers), id_(table().nextId++)
{
    table().live[id_] = {keyCode, modifiers, std::move(callback)};
    if (KeyGrab* grab = keyGrab())
        registration_ = grab->grab(keyCode, modifiers);
}

HotKey::~HotKey()
{
    unregister();
}

void HotKey::unregister()
{
    if (registration_ == Registration::Live) {
        if (KeyGrab* grab = keyGrab())
            grab->release(keyCode_, modifiers_);
    }
    registration_ = Registration::Unavailable;
    table().live.erase(id_);
}

void HotKey::pressed(uint32_t keyCode, uint32_t modifiers)
{
    for (const auto& [id, live] : table().live) {
        if (live.keyCode != keyCode || live.modifiers != modifiers)
            continue;
        // The callback runs from the event loop, never inside the platform's event handling.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [id = id] { dispatch(id); }, Qt::QueuedConnection);
    }
}

void HotKey::dispatch(uint32_t id)
{
    const auto found = table().live.find(id);
    if (found == table().live.end())
        return;
    const Callback callback = found->second.callback;  // the callback may replace this registration
    if (callback)
        callback();
}

std::size_t HotKey::liveCount()
{
    return table().live.size();
}

void HotKey::setKeyGrab(std::unique_ptr<KeyGrab> grab)
{
    table().grab = std::move(grab);
    table().grabChosen = true;
}

}  // namespace zanfo
