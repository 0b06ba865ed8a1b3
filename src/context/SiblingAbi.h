#pragma once
// Entry points of the sibling libraries of the product family, as the module calls them.
// Every entry is a plain C function; texts are zero-terminated.

#include <cstdint>

class TDataSet;
class TTabXForm;

extern "C" {
// AvviaFunzXDll: any exported function taking one 32-bit integer.
typedef int32_t (*FunzioneXDll)(int32_t argomento);
// "ShowPamber11FormD" / "ShowPamber11MemFormD": print a dataset; the second argument is a
// reference to the variable holding the caller's working context.
typedef int32_t (*StampaDataSetDll)(TDataSet* dataset, TTabXForm** contesto);
}
