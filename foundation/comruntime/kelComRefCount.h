#pragma once
// Reference counts changed under one process-wide mutex.

// Add / remove one reference; return the new count.
int KelComIncrement(int* count);
int KelComDecrement(int* count);
