#include "TApplication.h"
#include "Unit1.h"

namespace {

void ProgramEntry()
{
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    Application->Run();
}

} // namespace

int main(int argc, char* argv[])
{
    return RunApplication(argc, argv, ProgramEntry);
}
