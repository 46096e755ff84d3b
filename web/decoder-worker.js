// The player's decoder: one worker per file, so that the memory a file
// needed goes with the worker. Opens the file and decodes frames off the
// page's thread, one request at a time, in the order asked.
import { Yafa } from './yafa.js';
import { SKIPPED } from './playback.js';

let anim = null;
// Frame arrays the page has drawn and handed back, filled again rather than
// new ones made for every frame.
const spare = [];
const SPARE_MAX = 8;

// Frames past the end of a file cut short either decode from zeros or fail:
// they are tried at once, so that the warning says which from the start.
// Returns those that fail.
function tryPastEnd() {
  const failed = [];
  const into = new Uint8ClampedArray(anim.width * anim.height * 4);
  for (const frame of anim.frames) {
    if (!frame.pastEnd) continue;
    try {
      anim.frame(frame.index, into);
    } catch {
      failed.push(frame.index);
    }
  }
  return failed;
}

self.onmessage = async ({ data: request }) => {
  if (request.type === 'open') {
    try {
      anim = await Yafa.open(request.bytes, { name: request.name });
      const { width, height, frameCount, depth, delays, frames, fileSize, format, duration } = anim;
      const failed = tryPastEnd();
      const damage = anim.damage(0, frameCount - 1, SKIPPED);
      self.postMessage({ type: 'opened', info: { width, height, frameCount, depth, delays, frames, fileSize, format, duration, damage, failed } });
    } catch (error) {
      self.postMessage({ type: 'refused', message: error.message });
    }
  } else if (request.type === 'frame') {
    if (anim === null) return;
    try {
      const into = spare.pop();
      const pixels = into?.length === anim.width * anim.height * 4 ? anim.frame(request.index, into) : anim.frame(request.index);
      self.postMessage({ type: 'frame', index: request.index, pixels }, [pixels.buffer]);
    } catch (error) {
      const damage = anim.damage(0, anim.frameCount - 1, SKIPPED);
      self.postMessage({ type: 'frame', index: request.index, message: error.message, damage });
    }
  } else if (request.type === 'recycle') {
    if (spare.length < SPARE_MAX) spare.push(new Uint8ClampedArray(request.buffer));
  }
};
