// The player page: one video element playing what the page read of "/media", driven by
// ulraPlayer calls, saying its state to the host after each event of the video and once per
// drawn frame while it plays. The engine's media pipeline reads only web and blob addresses, so
// the page reads the app's media in ranges and plays it from a blob; a blob read ahead in the
// engine's download mode (preload auto) now and then comes back garbled, so it reads on demand.
#include "host/webview/views.h"

namespace ulra::webview {

// The script appends each "/media" reply at offset `at` and asks again from there until `at`
// reaches the total in Content-Range, so replies of 4, 4 and 2 bytes for a total of 10 end after
// the third; without that header one reply is taken as the whole. A wrong start offset or failed
// fetch reports error 2. While scrubbing, a near seek made during another only replaces `pending`:
// of 1000, 1200 and 1500 ms in quick succession, 1000 runs, 1200 is dropped and 1500 follows on
// `seeked`. `looping` keeps repeated `playing` events from starting a second frame loop. Host
// times are milliseconds, the video's seconds.
const char* const kPlayerPage = R"PAGE(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#000}
#v{width:100%;height:100%;object-fit:fill;display:block;background:#000}
</style></head><body>
<video id="v" preload="metadata" playsinline disablepictureinpicture disableremoteplayback></video>
<script>
(function(){
var v=document.getElementById('v'),want=false,scrubbing=false,pending=null,looping=false,media='';
function post(o){window.ulraHost.post(JSON.stringify(o));}
function say(t){
  if(t===undefined)t=v.currentTime;
  var ahead=0,b=v.buffered;
  for(var i=0;i<b.length;i++)if(b.start(i)<=t+0.05&&b.end(i)*1000>ahead)ahead=b.end(i)*1000;
  post({t:"s",d:isFinite(v.duration)?v.duration*1000:-1,p:t*1000,r:v.playbackRate,
    playing:(!v.paused&&!v.ended)?1:0,w:v.videoWidth,h:v.videoHeight,drawn:v.readyState>=2?1:0,
    buf:(want&&!v.paused&&!v.ended&&v.readyState<3)?1:0,ahead:ahead,ended:v.ended?1:0,
    ready:v.readyState>=1?1:0,err:v.error?v.error.code:0});
}
function to(ms,near){var s=ms/1000;if(near&&v.fastSeek)v.fastSeek(s);else v.currentTime=s;}
function frames(){
  if(v.paused||v.ended){looping=false;return;}
  if(v.videoWidth&&v.requestVideoFrameCallback)
    v.requestVideoFrameCallback(function(now,m){say(m.mediaTime);frames();});
  else requestAnimationFrame(function(){say();frames();});
}
['loadedmetadata','loadeddata','durationchange','timeupdate','play','pause','waiting','canplay',
 'canplaythrough','seeking','progress','ended','error','ratechange','stalled','suspend'
].forEach(function(e){v.addEventListener(e,function(){say();});});
v.addEventListener('playing',function(){say();if(!looping){looping=true;frames();}});
v.addEventListener('seeked',function(){
  if(pending){var p=pending;pending=null;to(p.ms,p.near);}
  say();
});
function fail(code){post({t:"s",d:-1,p:0,r:1,playing:0,w:0,h:0,drawn:0,buf:0,ahead:0,ended:0,
  ready:0,err:code});}
function read(){
  var parts=[],type='',total=-1,at=0;
  function next(){
    fetch('/media',{cache:'no-store',headers:{Range:'bytes='+at+'-'}}).then(function(r){
      if(r.status!==206&&r.status!==200)throw r.status;
      type=r.headers.get('Content-Type')||type;
      var m=/^bytes ([0-9]+)-[0-9]+\/([0-9]+)$/.exec(r.headers.get('Content-Range')||'');
      if(m){if(+m[1]!==at)throw at;total=+m[2];}
      return r.arrayBuffer();
    }).then(function(b){
      parts.push(b);at+=b.byteLength;
      if(b.byteLength>0&&total>=0&&at<total){next();return;}
      // One piece: the engine reads a blob of many pieces wrongly across their edges.
      var all=new Uint8Array(at),o=0;
      parts.forEach(function(p){all.set(new Uint8Array(p),o);o+=p.byteLength;});
      parts=null;
      media=URL.createObjectURL(new Blob([all],{type:type}));
      v.src=media;
    }).catch(function(){fail(2);});
  }
  next();
}
function b64(url){return url.substring(url.indexOf(',')+1);}
window.ulraPlayer={
  play:function(){want=true;pending=null;var r=v.play();if(r&&r.catch)r.catch(function(){});say();},
  pause:function(){want=false;pending=null;v.pause();say();},
  scrub:function(on){scrubbing=on;
    if(!on&&pending&&!v.seeking){var p=pending;pending=null;to(p.ms,p.near);}
    say();},
  seek:function(ms,near){
    if(scrubbing&&near&&v.seeking){pending={ms:ms,near:near};say();return;}
    pending=null;to(ms,near);say();},
  rate:function(r){if(r>0)v.playbackRate=r;say();},
  volume:function(n){v.volume=Math.min(1,Math.max(0,n));},
  grab:function(ms){
    var g=document.createElement('video'),done=false;
    g.muted=true;g.preload='metadata';
    function end(png){if(done)return;done=true;post({t:"g",png:png});
      g.removeAttribute('src');g.load();}
    g.addEventListener('loadedmetadata',function(){g.currentTime=ms/1000;},{once:true});
    g.addEventListener('seeked',function(){
      try{var c=document.createElement('canvas');c.width=g.videoWidth;c.height=g.videoHeight;
        c.getContext('2d').drawImage(g,0,0);end(b64(c.toDataURL('image/png')));}
      catch(e){end('');}},{once:true});
    g.addEventListener('error',function(){end('');},{once:true});
    if(!media){end('');return;}
    g.src=media;
  },
  shown:function(side){
    try{var k=Math.min(1,side/Math.max(v.videoWidth,v.videoHeight)),c=document.createElement('canvas');
      c.width=Math.max(1,Math.round(v.videoWidth*k));c.height=Math.max(1,Math.round(v.videoHeight*k));
      c.getContext('2d').drawImage(v,0,0,c.width,c.height);
      post({t:"g",png:b64(c.toDataURL('image/jpeg',0.9))});}
    catch(e){post({t:"g",png:''});}
  }
};
read();
})();
</script></body></html>
)PAGE";

}  // namespace ulra::webview
