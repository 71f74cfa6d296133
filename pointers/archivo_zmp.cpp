#include "pointers/archivo_zmp.h"

std::vector<BYTE> EscribeZmp(const CResultadosPunteros&) { return {}; }
FalloZmp LeeZmp(const BYTE*, std::size_t, CResultadosPunteros&) { return FalloZmp::Danado; }
FalloZmp GuardaZmp(const std::string&, const CResultadosPunteros&) { return FalloZmp::NoEscribe; }
FalloZmp CargaZmp(const std::string&, CResultadosPunteros&) { return FalloZmp::NoAbre; }
