// The Win32 window's memory over a long run: appends to its screens the lines the program
// appends for each received block (the host screen's messages, the block on the info screen)
// and prints the process's working set and the bytes its heaps hold allocated, at idle and
// every 1,000 blocks. Once the info screen is at its bound (500 blocks) both should stay
// level; the heaps' figure tells live memory from pages the system has not taken back.
//   wine build-mingw/bin/bench-screens.exe [blocks]        (10,000 by default)
#include <windows.h>
// psapi.h needs windows.h before it.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

#include "app/win32/AnaForm.h"
#include "app/win32/Application.h"
#include "app/win32/DMUnit.h"
#include "app/win32/MessagePump.h"
#include "result/Decoding.h"
#include "tools/BenchPrintout.h"

namespace {

// What reception and forwarding write for one block, in their order.
void receive(TAnaForm& form, int n) {
    const std::string barcode = "B" + std::to_string(100000 + n);
    form.HostEkraninaMesajYaz("mesaj geldi.");
    form.HostEkraninaMesajYaz("Bilgi Geliyor!");
    form.BilgiEkraninaMesajYaz(benchPrintout(n));
    form.HostEkraninaMesajYaz(barcode + " Barkod Nolu Hasta Sonucu Geliyor!");
    for (const TParameterLine& parameter : kParameterLines) {
        form.HostEkraninaMesajYaz(std::string(parameter.Code) + " - " +
                                  std::to_string(parameter.Line) + ".5 - " + barcode);
        form.HostEkraninaMesajYaz("Update Success...");
    }
}

struct Memory {
    long workingSetKiB = -1;
};

Memory memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    Memory m;
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        m.workingSetKiB = static_cast<long>(counters.WorkingSetSize / 1024);
    }
    return m;
}

// The allocated blocks of every heap of the process: what the controls and the program hold.
void heapInUse(unsigned long long& kib, unsigned long& blocks) {
    HANDLE heaps[64];
    const DWORD count = std::min<DWORD>(::GetProcessHeaps(64, heaps), 64);
    unsigned long long bytes = 0;
    blocks = 0;
    for (DWORD i = 0; i < count; ++i) {
        ::HeapLock(heaps[i]);
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                bytes += entry.cbData;
                ++blocks;
            }
        }
        ::HeapUnlock(heaps[i]);
    }
    kib = bytes / 1024;
}

Memory printMemory(const std::string& when) {
    const Memory m = memory();
    unsigned long long heapKiB = 0;
    unsigned long heapBlocks = 0;
    heapInUse(heapKiB, heapBlocks);
    std::printf("memory %-30s working set %ld KiB, heap in use %llu KiB in %lu blocks\n",
                when.c_str(), m.workingSetKiB, heapKiB, heapBlocks);
    std::fflush(stdout);
    return m;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    TApplication application;
    const int blocks = argc > 1 ? static_cast<int>(std::wcstol(argv[1], nullptr, 10)) : 10000;
    TAnaForm form;
    TDM dm;
    form.SetStartUpOnShow(false);
    form.Show();
    win32::ProcessMessages();
    printMemory("idle");
    constexpr int kSettled = 2000;  // well past the info screen's bound
    Memory settled;
    const ULONGLONG started = ::GetTickCount64();
    for (int i = 1; i <= blocks; ++i) {
        receive(form, i);
        win32::ProcessMessages();  // painted and laid out as the program's loop would
        if (i == kSettled) {
            settled = memory();
        }
        if (i % 1000 == 0 || i == blocks) {
            printMemory("after " + std::to_string(i) + " blocks");
        }
    }
    const Memory after = memory();
    std::printf("blocks                               %d in %.1f s\n", blocks,
                static_cast<double>(::GetTickCount64() - started) / 1000.0);
    if (settled.workingSetKiB > 0 && blocks > kSettled) {
        std::printf("working set from %d to %d blocks    %+.2f %% (target within 1 %%)\n", kSettled,
                    blocks,
                    100.0 * static_cast<double>(after.workingSetKiB - settled.workingSetKiB) /
                        static_cast<double>(settled.workingSetKiB));
    }
    return 0;
}
