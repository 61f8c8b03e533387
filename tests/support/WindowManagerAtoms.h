#pragma once

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <iterator>

namespace kvtest
{
    // JUCE's windows look up the atoms that a window manager creates (window
    // protocols, type and state) without creating them, and a test display
    // (a bare Xvfb) has no window manager: the first window on it would end
    // the process with an X error. This connection creates them and stays open
    // for the rest of the process, since a server that loses its last client
    // resets and forgets its atoms. Nothing happens without a display.
    inline void createWindowManagerAtoms()
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (x11 == nullptr)
            return;

        using OpenDisplay = Display* (*) (const char*);
        using InternAtoms = Status (*) (Display*, char**, int, Bool, Atom*);

        const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto internAtoms = reinterpret_cast<InternAtoms> (dlsym (x11, "XInternAtoms"));

        if (openDisplay == nullptr || internAtoms == nullptr)
            return;

        static Display* connection = openDisplay (nullptr);

        if (connection == nullptr)
            return;

        const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                              "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN" };
        Atom atoms[std::size (names)];
        internAtoms (connection, const_cast<char**> (names), (int) std::size (names), False, atoms);
    }
}
