#pragma once
// The skin picture of a presence state, by protocol and status id.

// Pictures of the states 0 (offline) to 9 (connecting); an unknown protocol
// counts as OVTP, an id outside 0..9 as offline.
int GetStatusImageId(int protocol, int statusId);
