#include "saver/music.h"

// Silent for now: the devices come with the sound work.
namespace vantera {

void Music::StartCdAudio() {}
void Music::StopCdAudio() {}
bool Music::StartMusic() { return true; }
void Music::PollMusic() {}
void Music::StopMusic() {}
void Music::StopSound() {}

}  // namespace vantera
