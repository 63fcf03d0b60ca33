#pragma once

// A long video for the tests that need one larger than the committed fixtures: an MP4 of one
// VP9 stream of keyframes whose bytes are no real picture. A copy for the web never
// decodes a frame, so to it this is a camera's long recording; written with libavformat.

#include <QFile>
#include <QString>

extern "C" {
#include <libavformat/avformat.h>
}

namespace largevideo {

// Writes about megabytes MiB to path, the index at the end as a camera writes it.
inline bool write(const QString &path, int megabytes)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext *out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", name.constData()) < 0 || !out)
        return false;
    bool ok = false;
    AVStream *stream = avformat_new_stream(out, nullptr);
    AVPacket *packet = av_packet_alloc();
    if (stream && packet && avio_open(&out->pb, name.constData(), AVIO_FLAG_WRITE) >= 0) {
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_VP9;
        stream->codecpar->width = 64;
        stream->codecpar->height = 32;
        stream->codecpar->format = AV_PIX_FMT_YUV420P;
        stream->time_base = {1, 25};
        AVDictionary *options = nullptr;
        av_dict_set(&options, "fflags", "+bitexact", 0);
        ok = avformat_write_header(out, &options) >= 0;
        av_dict_free(&options);
        constexpr int PacketBytes = 64 * 1024;
        for (int i = 0; ok && i < megabytes * 16; ++i) {
            ok = av_new_packet(packet, PacketBytes) >= 0;
            if (!ok)
                break;
            memset(packet->data, i & 0xFF, PacketBytes);
            packet->pts = packet->dts = i;
            packet->duration = 1;
            packet->flags = AV_PKT_FLAG_KEY;
            packet->stream_index = 0;
            av_packet_rescale_ts(packet, {1, 25}, stream->time_base);
            ok = av_interleaved_write_frame(out, packet) >= 0;
        }
        ok = ok && av_write_trailer(out) >= 0;
        avio_closep(&out->pb);
    }
    av_packet_free(&packet);
    avformat_free_context(out);
    return ok;
}

} // namespace largevideo
