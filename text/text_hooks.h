// The text layer's callbacks into the layers below it, installed in one
// place: the vector engines' font lookup.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void InstallTextHooks(void);
void RemoveTextHooks(void);

#ifdef __cplusplus
}
#endif
