// SPDX-License-Identifier: MIT
#pragma once

#include "vcl/TComponent.h"
#include "vcl/TForm.h"

#include <functional>

// The application object: it owns the forms, knows the main form and runs the message
// loop. There is one, `Application`, for the life of RunApplication.
class TApplication : public TComponent
{
public:
    TApplication();
    ~TApplication() override;

    // Gives the application the MAINICON icon group from the resources, when there is one.
    void Initialize();

    // The form library puts the main form's own window on the taskbar when this is true,
    // instead of a hidden application window. Under X11 every top-level window already
    // has its own taskbar entry, so the setting is only recorded.
    bool MainFormOnTaskBar() const { return m_mainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool onTaskBar) { m_mainFormOnTaskBar = onTaskBar; }

    // Makes a form of class T owned by the application (constructed from the application
    // and `arguments`), stores it in `reference`, then loads its description and runs its
    // OnCreate. The first form made is the main form.
    template <typename T, typename... Arguments>
    void CreateForm(T*& reference, const Arguments&... arguments);

    TForm* MainForm() const { return m_mainForm; }

    // Shows the main form and runs the message loop until it is closed.
    void Run();
    // Ends the message loop.
    void Terminate();

private:
    void adoptForm(TForm* form);

    TForm* m_mainForm = nullptr;
    bool m_mainFormOnTaskBar = false;
};

extern TApplication* Application;

// The platform's part of a program's life: starts Qt and the drawing layer, makes
// `Application`, runs `entry` (the program's own statements), then shuts the drawing
// layer down and destroys the application with its forms. Returns the exit code.
int RunApplication(int argc, char* argv[], const std::function<void()>& entry);

template <typename T, typename... Arguments>
void TApplication::CreateForm(T*& reference, const Arguments&... arguments)
{
    T* form = new T(this, arguments...);
    reference = form;
    adoptForm(form);
    form->LoadFromResource();
}
