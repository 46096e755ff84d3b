// The player's decoder: opens the file and decodes frames off the page's
// thread, one request at a time, in the order asked.
import { Yafa } from './yafa.js';

let anim = null;

self.onmessage = async ({ data: request }) => {
  if (request.type === 'open') {
    anim?.close();
    anim = null;
    try {
      anim = await Yafa.open(request.bytes, { name: request.name });
      const { width, height, frameCount, depth, delays, frames } = anim;
      self.postMessage({ type: 'opened', file: request.file, info: { width, height, frameCount, depth, delays, frames } });
    } catch (error) {
      self.postMessage({ type: 'refused', file: request.file, message: error.message });
    }
  } else if (request.type === 'frame') {
    if (anim === null) return;
    try {
      const pixels = anim.frame(request.index);
      self.postMessage({ type: 'frame', file: request.file, index: request.index, pixels }, [pixels.buffer]);
    } catch (error) {
      self.postMessage({ type: 'frame', file: request.file, index: request.index, message: error.message });
    }
  }
};
